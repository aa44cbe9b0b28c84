<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="es">
<context>
    <name>DebugView</name>
    <message>
        <source>Depuración</source>
        <translation>Depuración</translation>
    </message>
    <message>
        <source>Inicio de sesión</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>Certificados</source>
        <translation>Certificados</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Login con DNI</source>
        <translation>Login con DNI</translation>
    </message>
    <message>
        <source>Login sin DNI</source>
        <translation>Login sin DNI</translation>
    </message>
    <message>
        <source>Vincular muestra</source>
        <translation>Vincular muestra</translation>
    </message>
    <message>
        <source>Borrar muestras</source>
        <translation>Borrar muestras</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>Probar driver</source>
        <translation>Probar driver</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>Euskera</source>
        <translation>Euskera</translation>
    </message>
    <message>
        <source>Salir y desvincular</source>
        <translation>Salir y desvincular</translation>
    </message>
    <message>
        <source>Tabla de ejemplo</source>
        <translation>Tabla de ejemplo</translation>
    </message>
    <message>
        <source>Bienvenida</source>
        <translation>Bienvenida</translation>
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
        <translation>Depuración</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Cuenta personal</translation>
    </message>
    <message>
        <source>Refrescar</source>
        <translation>Refrescar</translation>
    </message>
    <message>
        <source>Vincular cuenta personal</source>
        <translation>Vincular cuenta personal</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Cuenta profesional</translation>
    </message>
    <message>
        <source>Vincular cuenta profesional</source>
        <translation>Vincular cuenta profesional</translation>
    </message>
    <message>
        <source>Desactivar todo y salir</source>
        <translation>Desactivar todo y salir</translation>
    </message>
</context>
<context>
    <name>ReportView</name>
    <message>
        <source>Reportar un problema</source>
        <translation>Reportar un problema</translation>
    </message>
    <message>
        <source>Soporte técnico de Kalvor</source>
        <translation>Soporte técnico de Kalvor</translation>
    </message>
    <message>
        <source>Cuéntanos qué ha pasado. Junto con tu mensaje se enviará el registro de diagnóstico de la aplicación.</source>
        <translation>Cuéntanos qué ha pasado. Junto con tu mensaje se enviará el registro de diagnóstico de la aplicación.</translation>
    </message>
    <message>
        <source>Nombre</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Tu nombre</source>
        <translation>Tu nombre</translation>
    </message>
    <message>
        <source>Correo electrónico</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>nombre@ejemplo.com</source>
        <translation>nombre@ejemplo.com</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Aplicación en la que ocurrió el problema</source>
        <translation>Aplicación en la que ocurrió el problema</translation>
    </message>
    <message>
        <source>Descripción del problema</source>
        <translation>Descripción del problema</translation>
    </message>
    <message>
        <source>¿Qué ocurrió?</source>
        <translation>¿Qué ocurrió?</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Enviar</source>
        <translation>Enviar</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Volver</source>
        <translation>Volver</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>Euskera</source>
        <translation>Euskera</translation>
    </message>
    <message>
        <source>Cuentas que se muestran en la pantalla principal</source>
        <translation>Cuentas que se muestran en la pantalla principal</translation>
    </message>
    <message>
        <source>Forlu</source>
        <translation>Forlu</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>Mostrar Forlu</source>
        <translation>Mostrar Forlu</translation>
    </message>
    <message>
        <source>Profesional en la nube</source>
        <translation>Profesional en la nube</translation>
    </message>
    <message>
        <source>Mostrar Profesional en la nube</source>
        <translation>Mostrar Profesional en la nube</translation>
    </message>
    <message>
        <source>Reportar un problema</source>
        <translation>Reportar un problema</translation>
    </message>
</context>
<context>
    <name>Vantreo</name>
    <message>
        <source>Aceptar</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Could not save changes while quitting. Quit anyway?</source>
        <translation>No se han podido guardar los cambios al salir. ¿Salir de todos modos?</translation>
    </message>
    <message>
        <source>Quitting now will lose any changes you have made since the last successful save</source>
        <translation>Si sales ahora, se perderán los cambios hechos desde la última vez que se guardaron correctamente</translation>
    </message>
    <message>
        <source>Quit anyway</source>
        <translation>Salir de todos modos</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Desactivar certificado</source>
        <translation>Desactivar certificado</translation>
    </message>
    <message>
        <source>¿Quieres desactivar el certificado?</source>
        <translation>¿Quieres desactivar el certificado?</translation>
    </message>
    <message>
        <source>Desactivar</source>
        <translation>Desactivar</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>Es necesario reiniciar la aplicación para cambiar el idioma</translation>
    </message>
    <message>
        <source>Haz clic en OK para continuar</source>
        <translation>Haz clic en OK para continuar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>No hay conexión a Internet</source>
        <translation>No hay conexión a Internet</translation>
    </message>
    <message>
        <source>Por favor, verifica tu conexión a Internet e intenta nuevamente.</source>
        <translation>Por favor, verifica tu conexión a Internet e intenta nuevamente.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>No se ha encontrado ningún certificado asociado a tu cuenta</source>
        <translation>No se ha encontrado ningún certificado asociado a tu cuenta</translation>
    </message>
    <message>
        <source>Sesión expirada</source>
        <translation>Sesión expirada</translation>
    </message>
    <message>
        <source>Conectado</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Salir</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>¿Salir de la aplicación y desactivar los certificados?</source>
        <translation>¿Salir de la aplicación y desactivar los certificados?</translation>
    </message>
    <message>
        <source>Enviar</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>¿Estás seguro de que deseas cancelar?</source>
        <translation>¿Estás seguro de que deseas cancelar?</translation>
    </message>
    <message>
        <source>Si sale se perderá la información introducida y no se enviará el mensaje.</source>
        <translation>Si sale se perderá la información introducida y no se enviará el mensaje.</translation>
    </message>
    <message>
        <source>No, continuar</source>
        <translation>No, continuar</translation>
    </message>
    <message>
        <source>Sí, salir</source>
        <translation>Sí, salir</translation>
    </message>
    <message>
        <source>Información enviada</source>
        <translation>Información enviada</translation>
    </message>
    <message>
        <source>Gracias por informarnos sobre el problema. Estamos trabajando para solucionarlo.</source>
        <translation>Gracias por informarnos sobre el problema. Estamos trabajando para solucionarlo.</translation>
    </message>
    <message>
        <source>Desvincular</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>Continuar</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>La cuenta vinculada es diferente a la introducida</source>
        <translation>La cuenta vinculada es diferente a la introducida</translation>
    </message>
    <message>
        <source>Vantreo</source>
        <translation>Vantreo</translation>
    </message>
    <message>
        <source>¿Desvincular Forlu?</source>
        <translation>¿Desvincular Forlu?</translation>
    </message>
    <message>
        <source>¿Desvincular Profesional en la nube?</source>
        <translation>¿Desvincular Profesional en la nube?</translation>
    </message>
    <message>
        <source>Atrás</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Adelante</source>
        <translation>Adelante</translation>
    </message>
    <message>
        <source>Recargar</source>
        <translation>Recargar</translation>
    </message>
    <message>
        <source>Deshacer</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Rehacer</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Cortar</source>
        <translation>Cortar</translation>
    </message>
    <message>
        <source>Copiar</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Pegar</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>Pegar y adaptar el estilo</source>
        <translation>Pegar y adaptar el estilo</translation>
    </message>
    <message>
        <source>Seleccionar todo</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Cuenta personal</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Cuenta profesional</translation>
    </message>
    <message>
        <source>Volver</source>
        <translation>Volver</translation>
    </message>
    <message>
        <source>Mostrar Forlu</source>
        <translation>Mostrar Forlu</translation>
    </message>
    <message>
        <source>Mostrar Profesional en la nube</source>
        <translation>Mostrar Profesional en la nube</translation>
    </message>
    <message>
        <source>Desvincular Forlu</source>
        <translation>Desvincular Forlu</translation>
    </message>
    <message>
        <source>Desvincular Profesional en la nube</source>
        <translation>Desvincular Profesional en la nube</translation>
    </message>
    <message>
        <source>Reportar un problema</source>
        <translation>Reportar un problema</translation>
    </message>
    <message>
        <source>Depuración</source>
        <translation>Depuración</translation>
    </message>
    <message>
        <source>Ajustes</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Refrescar la cuenta personal</source>
        <translation>Refrescar la cuenta personal</translation>
    </message>
    <message>
        <source>Refrescar la cuenta profesional</source>
        <translation>Refrescar la cuenta profesional</translation>
    </message>
    <message>
        <source>Vincular cuenta personal</source>
        <translation>Vincular cuenta personal</translation>
    </message>
    <message>
        <source>Vincular cuenta profesional</source>
        <translation>Vincular cuenta profesional</translation>
    </message>
    <message>
        <source>Desactivar todo y salir</source>
        <translation>Desactivar todo y salir</translation>
    </message>
    <message>
        <source>Nombre</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Correo electrónico</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Aplicación</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Descripción del problema</source>
        <translation>Descripción del problema</translation>
    </message>
    <message>
        <source>Activar certificado</source>
        <translation>Activar certificado</translation>
    </message>
    <message>
        <source>Página de inicio de sesión</source>
        <translation>Página de inicio de sesión</translation>
    </message>
    <message>
        <source>Falta la configuración de la instalación</source>
        <translation>Falta la configuración de la instalación</translation>
    </message>
    <message>
        <source>No se puede usar el archivo de configuración %1: falta o no es válido. Escríbelo a partir de deployment.example.json o indica otro archivo en la variable VANTREO_DEPLOYMENT.</source>
        <translation>No se puede usar el archivo de configuración %1: falta o no es válido. Escríbelo a partir de deployment.example.json o indica otro archivo en la variable VANTREO_DEPLOYMENT.</translation>
    </message>
    <message>
        <source>Al archivo de configuración %1 le falta la clave &quot;%2&quot;, o no es un texto. Añádela o indica otro archivo en la variable VANTREO_DEPLOYMENT.</source>
        <translation>Al archivo de configuración %1 le falta la clave &quot;%2&quot;, o no es un texto. Añádela o indica otro archivo en la variable VANTREO_DEPLOYMENT.</translation>
    </message>
</context>
<context>
    <name>WelcomeView</name>
    <message>
        <source>Cerrar</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Te damos la bienvenida. Elige tu idioma y el tipo de cuenta que vas a usar.</source>
        <translation>Te damos la bienvenida. Elige tu idioma y el tipo de cuenta que vas a usar.</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Tipo de cuenta</source>
        <translation>Tipo de cuenta</translation>
    </message>
    <message>
        <source>Cuenta personal</source>
        <translation>Cuenta personal</translation>
    </message>
    <message>
        <source>Cuenta profesional</source>
        <translation>Cuenta profesional</translation>
    </message>
    <message>
        <source>Continuar</source>
        <translation>Continuar</translation>
    </message>
</context>
</TS>
