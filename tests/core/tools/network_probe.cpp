// Prints whether this process's network namespace counts as connected.
#include <iostream>

#include "core/NetworkUtils.h"

int main() { std::cout << (NetworkUtils::isConnectedToNetwork() ? "true" : "false") << std::endl; }
