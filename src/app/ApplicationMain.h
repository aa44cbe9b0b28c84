#pragma once

namespace Vantreo {

// The program: one instance per user; a later start hands its addresses to the running one and ends.
int applicationMain(int argc, char** argv);

}  // namespace Vantreo
