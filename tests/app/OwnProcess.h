#pragma once

// Some tests need a process of their own: what the services read once per process (the deployment, the
// folder of the standard defaults, the certificates the web engine trusts) is fixed by whichever test
// comes first, and the other tests of this program fix it to other values. Such a test starts with
//
//     if (ranInOwnProcess()) return;
//
// In the test program this runs the same test again in a new process of this program, reports what fails
// there as this test's failure, and answers true. In that new process it answers false, and the test
// does its work.

enum class OwnProcessNetwork {
    host,      // the machine's network
    loopback,  // a network of its own with nothing but the loopback interface: no route leads anywhere
};

bool ranInOwnProcess(OwnProcessNetwork network = OwnProcessNetwork::host);
