#pragma once

// OpenSSL frees its global state from an exit handler of its own, which the first initialisation in the
// process registers. Threads of the program (or of the plug-in's host) that still hash, sign or talk TLS
// while the process exits would then use what it has freed. Called before this code first uses OpenSSL,
// this initialises it without that handler; the system reclaims everything at the end anyway. When the
// program initialised OpenSSL first, its choice stands.
void initializeCryptoLibraryWithoutExitCleanup();
