<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="eu" sourcelanguage="es">
<context>
    <name>DebugView</name>
    <message>
        <source>Depuración</source>
        <translation>Arazketa</translation>
    </message>
    <message>
        <source>Inicio de sesión</source>
        <translation>Saio-hasiera</translation>
    </message>
    <message>
        <source>Certificados</source>
        <translation>Ziurtagiriak</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplikazioa</translation>
    </message>
    <message>
        <source>Login con DNI</source>
        <translation>Saioa hasi NANarekin</translation>
    </message>
    <message>
        <source>Login sin DNI</source>
        <translation>Saioa hasi NANik gabe</translation>
    </message>
    <message>
        <source>Vincular muestra</source>
        <translation>Lotu lagina</translation>
    </message>
    <message>
        <source>Borrar muestras</source>
        <translation>Ezabatu laginak</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Kendu lotura</translation>
    </message>
    <message>
        <source>Probar driver</source>
        <translation>Probatu kontrolatzailea</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>Euskera</source>
        <translation>Euskara</translation>
    </message>
    <message>
        <source>Salir y desvincular</source>
        <translation>Irten eta kendu lotura</translation>
    </message>
    <message>
        <source>Tabla de ejemplo</source>
        <translation>Adibide-taula</translation>
    </message>
    <message>
        <source>Bienvenida</source>
        <translation>Ongietorria</translation>
    </message>
</context>
<context>
    <name>MainMenuView</name>
    <message>
        <source>Vantreo</source>
        <translation>Vantreo</translation>
    </message>
    <message>
        <source>Depuración</source>
        <translation>Arazketa</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ezarpenak</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Kontu pertsonala</translation>
    </message>
    <message>
        <source>Refrescar</source>
        <translation>Freskatu</translation>
    </message>
    <message>
        <source>Vincular cuenta personal</source>
        <translation>Lotu kontu pertsonala</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Kontu profesionala</translation>
    </message>
    <message>
        <source>Vincular cuenta profesional</source>
        <translation>Lotu kontu profesionala</translation>
    </message>
    <message>
        <source>Desactivar todo y salir</source>
        <translation>Desaktibatu dena eta irten</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Desegin</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Berregin</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Ebaki</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopiatu</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Itsatsi</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Ezabatu</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Hautatu dena</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>Ados</translation>
    </message>
</context>
<context>
    <name>ReportView</name>
    <message>
        <source>Reportar un problema</source>
        <translation>Jakinarazi arazo bat</translation>
    </message>
    <message>
        <source>Soporte técnico de Kalvor</source>
        <translation>Kalvorren laguntza teknikoa</translation>
    </message>
    <message>
        <source>Cuéntanos qué ha pasado. Junto con tu mensaje se enviará el registro de diagnóstico de la aplicación.</source>
        <translation>Kontatu zer gertatu den. Zure mezuarekin batera aplikazioaren diagnostiko-erregistroa bidaliko da.</translation>
    </message>
    <message>
        <source>Nombre</source>
        <translation>Izena</translation>
    </message>
    <message>
        <source>Tu nombre</source>
        <translation>Zure izena</translation>
    </message>
    <message>
        <source>Correo electrónico</source>
        <translation>Helbide elektronikoa</translation>
    </message>
    <message>
        <source>nombre@ejemplo.com</source>
        <translation>izena@adibidea.eus</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplikazioa</translation>
    </message>
    <message>
        <source>Aplicación en la que ocurrió el problema</source>
        <translation>Arazoa zein aplikaziotan gertatu zen</translation>
    </message>
    <message>
        <source>Descripción del problema</source>
        <translation>Arazoaren deskribapena</translation>
    </message>
    <message>
        <source>¿Qué ocurrió?</source>
        <translation>Zer gertatu zen?</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Utzi</translation>
    </message>
    <message>
        <source>Enviar</source>
        <translation>Bidali</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Volver</source>
        <translation>Itzuli</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ezarpenak</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Hizkuntza</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>Euskera</source>
        <translation>Euskara</translation>
    </message>
    <message>
        <source>Cuentas que se muestran en la pantalla principal</source>
        <translation>Pantaila nagusian erakusten diren kontuak</translation>
    </message>
    <message>
        <source>Forlu</source>
        <translation>Forlu</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Kendu lotura</translation>
    </message>
    <message>
        <source>Mostrar Forlu</source>
        <translation>Erakutsi Forlu</translation>
    </message>
    <message>
        <source>Profesional en la nube</source>
        <translation>Hodeiko profesionala</translation>
    </message>
    <message>
        <source>Mostrar Profesional en la nube</source>
        <translation>Erakutsi Hodeiko profesionala</translation>
    </message>
    <message>
        <source>Reportar un problema</source>
        <translation>Jakinarazi arazo bat</translation>
    </message>
</context>
<context>
    <name>Vantreo</name>
    <message>
        <source>Aceptar</source>
        <translation>Ados</translation>
    </message>
    <message>
        <source>Could not save changes while quitting. Quit anyway?</source>
        <translation>Ezin izan dira aldaketak gorde irtetean. Irten hala ere?</translation>
    </message>
    <message>
        <source>Quitting now will lose any changes you have made since the last successful save</source>
        <translation>Orain irtenez gero, behar bezala gorde zenuen azken aldiaz geroztik egindako aldaketa guztiak galduko dira</translation>
    </message>
    <message>
        <source>Quit anyway</source>
        <translation>Irten hala ere</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Utzi</translation>
    </message>
    <message>
        <source>Desactivar certificado</source>
        <translation>Desaktibatu ziurtagiria</translation>
    </message>
    <message>
        <source>¿Quieres desactivar el certificado?</source>
        <translation>Ziurtagiria desaktibatu nahi duzu?</translation>
    </message>
    <message>
        <source>Desactivar</source>
        <translation>Desaktibatu</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Utzi</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>Aplikazioa berrabiarazi behar da hizkuntza aldatzeko</translation>
    </message>
    <message>
        <source>Haz clic en OK para continuar</source>
        <translation>Sakatu Ados jarraitzeko</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Ados</translation>
    </message>
    <message>
        <source>No hay conexión a Internet</source>
        <translation>Ez dago Interneteko konexiorik</translation>
    </message>
    <message>
        <source>Por favor, verifica tu conexión a Internet e intenta nuevamente.</source>
        <translation>Egiaztatu Interneteko konexioa eta saiatu berriro.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errorea</translation>
    </message>
    <message>
        <source>No se ha encontrado ningún certificado asociado a tu cuenta</source>
        <translation>Ez da aurkitu zure kontuari lotutako ziurtagiririk</translation>
    </message>
    <message>
        <source>Sesión expirada</source>
        <translation>Saioa iraungi da</translation>
    </message>
    <message>
        <source>Conectado</source>
        <translation>Konektatuta</translation>
    </message>
    <message>
        <source>Salir</source>
        <translation>Irten</translation>
    </message>
    <message>
        <source>¿Salir de la aplicación y desactivar los certificados?</source>
        <translation>Aplikaziotik irten eta ziurtagiriak desaktibatu?</translation>
    </message>
    <message>
        <source>Enviar</source>
        <translation>Bidali</translation>
    </message>
    <message>
        <source>¿Estás seguro de que deseas cancelar?</source>
        <translation>Ziur zaude utzi nahi duzula?</translation>
    </message>
    <message>
        <source>Si sale se perderá la información introducida y no se enviará el mensaje.</source>
        <translation>Irteten bazara, idatzitako informazioa galdu egingo da eta mezua ez da bidaliko.</translation>
    </message>
    <message>
        <source>No, continuar</source>
        <translation>Ez, jarraitu</translation>
    </message>
    <message>
        <source>Sí, salir</source>
        <translation>Bai, irten</translation>
    </message>
    <message>
        <source>Información enviada</source>
        <translation>Informazioa bidali da</translation>
    </message>
    <message>
        <source>Gracias por informarnos sobre el problema. Estamos trabajando para solucionarlo.</source>
        <translation>Eskerrik asko arazoaren berri emateagatik. Konpontzeko lanean ari gara.</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Kendu lotura</translation>
    </message>
    <message>
        <source>Continuar</source>
        <translation>Jarraitu</translation>
    </message>
    <message>
        <source>La cuenta vinculada es diferente a la introducida</source>
        <translation>Lotutako kontua ez dator bat sartutakoarekin</translation>
    </message>
    <message>
        <source>Vantreo</source>
        <translation>Vantreo</translation>
    </message>
    <message>
        <source>¿Desvincular Forlu?</source>
        <translation>Kendu Forluren lotura?</translation>
    </message>
    <message>
        <source>¿Desvincular Profesional en la nube?</source>
        <translation>Kendu Hodeiko profesionalaren lotura?</translation>
    </message>
    <message>
        <source>Atrás</source>
        <translation>Atzera</translation>
    </message>
    <message>
        <source>Adelante</source>
        <translation>Aurrera</translation>
    </message>
    <message>
        <source>Recargar</source>
        <translation>Birkargatu</translation>
    </message>
    <message>
        <source>Deshacer</source>
        <translation>Desegin</translation>
    </message>
    <message>
        <source>Rehacer</source>
        <translation>Berregin</translation>
    </message>
    <message>
        <source>Cortar</source>
        <translation>Ebaki</translation>
    </message>
    <message>
        <source>Copiar</source>
        <translation>Kopiatu</translation>
    </message>
    <message>
        <source>Pegar</source>
        <translation>Itsatsi</translation>
    </message>
    <message>
        <source>Pegar y adaptar el estilo</source>
        <translation>Itsatsi eta egokitu estiloa</translation>
    </message>
    <message>
        <source>Seleccionar todo</source>
        <translation>Hautatu dena</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Itxi</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Hizkuntza</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Kontu pertsonala</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Kontu profesionala</translation>
    </message>
    <message>
        <source>Volver</source>
        <translation>Itzuli</translation>
    </message>
    <message>
        <source>Mostrar Forlu</source>
        <translation>Erakutsi Forlu</translation>
    </message>
    <message>
        <source>Mostrar Profesional en la nube</source>
        <translation>Erakutsi Hodeiko profesionala</translation>
    </message>
    <message>
        <source>Desvincular Forlu</source>
        <translation>Kendu Forluren lotura</translation>
    </message>
    <message>
        <source>Desvincular Profesional en la nube</source>
        <translation>Kendu Hodeiko profesionalaren lotura</translation>
    </message>
    <message>
        <source>Reportar un problema</source>
        <translation>Jakinarazi arazo bat</translation>
    </message>
    <message>
        <source>Depuración</source>
        <translation>Arazketa</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ezarpenak</translation>
    </message>
    <message>
        <source>Refrescar la cuenta personal</source>
        <translation>Freskatu kontu pertsonala</translation>
    </message>
    <message>
        <source>Refrescar la cuenta profesional</source>
        <translation>Freskatu kontu profesionala</translation>
    </message>
    <message>
        <source>Vincular cuenta personal</source>
        <translation>Lotu kontu pertsonala</translation>
    </message>
    <message>
        <source>Vincular cuenta profesional</source>
        <translation>Lotu kontu profesionala</translation>
    </message>
    <message>
        <source>Desactivar todo y salir</source>
        <translation>Desaktibatu dena eta irten</translation>
    </message>
    <message>
        <source>Nombre</source>
        <translation>Izena</translation>
    </message>
    <message>
        <source>Correo electrónico</source>
        <translation>Helbide elektronikoa</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplikazioa</translation>
    </message>
    <message>
        <source>Descripción del problema</source>
        <translation>Arazoaren deskribapena</translation>
    </message>
    <message>
        <source>Activar certificado</source>
        <translation>Aktibatu ziurtagiria</translation>
    </message>
    <message>
        <source>Página de inicio de sesión</source>
        <translation>Saioa hasteko orria</translation>
    </message>
    <message>
        <source>Falta la configuración de la instalación</source>
        <translation>Instalazioaren konfigurazioa falta da</translation>
    </message>
    <message>
        <source>No se puede usar el archivo de configuración %1: falta o no es válido. Escríbelo a partir de deployment.example.json o indica otro archivo en la variable VANTREO_DEPLOYMENT.</source>
        <translation>Ezin da %1 konfigurazio-fitxategia erabili: falta da edo ez da baliozkoa. Idatzi deployment.example.json oinarri hartuta, edo adierazi beste fitxategi bat VANTREO_DEPLOYMENT aldagaian.</translation>
    </message>
    <message>
        <source>Al archivo de configuración %1 le falta la clave &quot;%2&quot;, o no es un texto. Añádela o indica otro archivo en la variable VANTREO_DEPLOYMENT.</source>
        <translation>%1 konfigurazio-fitxategiari &quot;%2&quot; gakoa falta zaio, edo ez da testua. Gehitu, edo adierazi beste fitxategi bat VANTREO_DEPLOYMENT aldagaian.</translation>
    </message>
</context>
<context>
    <name>WelcomeView</name>
    <message>
        <source>Cerrar</source>
        <translation>Itxi</translation>
    </message>
    <message>
        <source>Te damos la bienvenida. Elige tu idioma y el tipo de cuenta que vas a usar.</source>
        <translation>Ongi etorri. Aukeratu zure hizkuntza eta erabiliko duzun kontu mota.</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Hizkuntza</translation>
    </message>
    <message>
        <source>Tipo de cuenta</source>
        <translation>Kontu mota</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Kontu pertsonala</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Kontu profesionala</translation>
    </message>
    <message>
        <source>Continuar</source>
        <translation>Jarraitu</translation>
    </message>
</context>
</TS>
