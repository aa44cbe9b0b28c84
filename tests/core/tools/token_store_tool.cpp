// Uses the shared token store from a process of its own: "save <token>", "get" (prints the token
// between brackets) or "clear".
#include <iostream>
#include <string>

#include "core/OauthTokenManager.h"

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "save" && argc > 2) {
        OauthTokenManager::shared().saveOauthToken(argv[2]);
    } else if (command == "get") {
        std::string token = OauthTokenManager::shared().getOauthToken();
        std::cout << "[" << token << "]" << std::endl;
    } else if (command == "clear") {
        OauthTokenManager::shared().clearOauthToken();
    } else {
        std::cerr << "usage: token_store_tool save <token> | get | clear" << std::endl;
        return 2;
    }
    return 0;
}
