// Registers `count` token configurations named "<prefix>-<n>", one change at a time, each with a
// certificate item made from the DER file given; used to show that concurrent writers lose nothing.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/TKTokenConfiguration.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: TokenRegistryTool <prefix> <count> <certificate.der>" << std::endl;
        return 2;
    }
    std::ifstream stream(argv[3], std::ios::binary);
    const Data der((std::istreambuf_iterator<char>(stream)), {});
    const auto certificate = SecCertificate::fromData(der);
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    if (!certificate || drivers.empty()) return 3;
    const TKTokenDriverConfiguration& driver = drivers.begin()->second;
    const int count = std::stoi(argv[2]);
    for (int index = 0; index < count; ++index) {
        const std::string instanceID = std::string(argv[1]) + "-" + std::to_string(index);
        TKTokenConfiguration configuration = driver.addTokenConfiguration(instanceID);
        auto items = configuration.keychainItems();
        items.push_back(std::make_shared<TKTokenKeychainCertificate>(*certificate, instanceID));
        configuration.setKeychainItems(items);
    }
    return 0;
}
