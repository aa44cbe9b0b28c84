#pragma once

// OpenSSL lists the threads that have used it, under one lock that a thread takes when it first uses OpenSSL
// and again when it ends, and has no fork handlers: a child forked while another thread held that lock waits
// for ever at its own first use. A thread that calls into our code is put on that list, and taken off it when
// it ends, in a fork-safe section, before and after any other use of OpenSSL it makes through us; so are its
// random generators made, whose seeding takes the process generator's lock. Our own threads that talk TLS
// enter the same way as they start. Entering starts OpenSSL without its exit handler, should this be the
// process's first use of it (see CryptoLibrary.h).
class OpenSslThreadState {
public:
    // On a thread's first call; cheap afterwards.
    static void enterThisThread();
};
