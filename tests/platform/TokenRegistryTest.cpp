/*
 * Tests the token registry behind TKTokenDriverConfiguration, which is a tokens.json file under
 * XDG_DATA_HOME. The file is written when configurations and their keychain items are added,
 * changed or removed, and read back through tokenConfigurations. SetUp points the environment at a
 * temporary folder and a placeholder module and issues one RSA certificate, and registerIdentity
 * stores that certificate as a certificate item followed by a key item. The tests then read
 * tokens.json directly or through TokenRegistry to check permissions, the stamp, malformed files
 * and unreadable entries, batches, write failures under a zero file size limit in a forked child,
 * a FIFO in the file's place, stale temporary files and two processes writing at once.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "support/ChildProcess.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace {

using Json = nlohmann::json;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

class TokenRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // The module only has to exist as a regular file; the first test shows that a missing path
        // or a folder there gives no driver configuration.
        std::ofstream(folder / "TokenExtensionKalvor.so") << "module";
        // Every file the registry writes lands under folder/data and goes away with the folder.
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        environment.set("VANTREO_TOKEN_MODULE", (folder / "TokenExtensionKalvor.so").string());
        KeyPointer key = TestCertificateAuthority::makeRsaKey();
        // The key is dropped at the end of SetUp; only the certificate is kept in the fixture.
        certificate = *SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), {"CN=Ana"})));
    }

    // The single driver configuration that the installed module gives; every test expects exactly
    // one.
    TKTokenDriverConfiguration driver() {
        auto configurations = TKTokenDriverConfiguration::driverConfigurations();
        EXPECT_EQ(configurations.size(), 1u);
        return configurations.begin()->second;
    }
    // The file the tests read, or overwrite directly, to see what the registry wrote or to hand it
    // bad input.
    std::filesystem::path registryFile() const {
        return folder / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "tokens.json";
    }

public:
    // One configuration as the application registers an identity: its certificate, then its key. False when
    // its items are not stored.
    bool registerIdentity(const TKTokenDriverConfiguration& configurations, const std::string& instanceID) {
        // Adding an identifier starts it with no items, so the items read back on the next lines
        // begin empty.
        TKTokenConfiguration configuration = configurations.addTokenConfiguration(instanceID);
        auto key = TKTokenKeychainKey::make(*certificate, instanceID);
        key->label = instanceID;
        key->canSign = true;
        key->isSuitableForLogin = true;
        // Certificate first, key second: the tests below rely on index 0 being the certificate and
        // index 1 the key, as in keychainItems[1]["canSign"].
        auto items = configuration.keychainItems();
        items.push_back(std::make_shared<TKTokenKeychainCertificate>(*certificate, instanceID));
        items.push_back(key);
        // The answer is the registry's own, false when the write fails, which the file size limit
        // test relies on.
        return configuration.setKeychainItems(items);
    }

protected:
    TemporaryDirectory folder;
    ScopedEnvironment environment;
    TestCertificateAuthority authority;
    // Set in SetUp and dereferenced by the tests without a check.
    std::optional<SecCertificate> certificate;
};

TEST_F(TokenRegistryTest, TheDriverConfigurationExistsExactlyWhenThePluginIsInstalled) {
    EXPECT_EQ(TKTokenDriverConfiguration::driverConfigurations().begin()->first, "com.kalvor.vantreo.TokenExtensionKalvor");
    // A path with no file behind it gives no driver configuration.
    environment.set("VANTREO_TOKEN_MODULE", (folder / "missing.so").string());
    EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().empty());
    environment.set("VANTREO_TOKEN_MODULE", folder.path().string());  // a folder is no module
    EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().empty());
}

TEST_F(TokenRegistryTest, ARegisteredIdentityReadsBackWholeFromAPrivateFile) {
    // The identifier contains '|' separators and must come back unchanged as both the map key and
    // each item's objectID.
    const std::string instanceID = "token|identity-1|citizen";
    registerIdentity(driver(), instanceID);

    const auto configurations = driver().tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    const TKTokenConfiguration& configuration = configurations.at(instanceID);
    ASSERT_EQ(configuration.keychainItems().size(), 2u);
    auto certificateItem = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(configuration.keychainItems()[0]);
    auto keyItem = std::dynamic_pointer_cast<TKTokenKeychainKey>(configuration.keychainItems()[1]);
    ASSERT_TRUE(certificateItem && keyItem);
    EXPECT_EQ(certificateItem->objectID(), instanceID);
    EXPECT_EQ(certificateItem->data(), certificate->data());
    // registerIdentity never sets the certificate's label, and it must still be unset after the
    // round trip.
    EXPECT_FALSE(certificateItem->label);
    EXPECT_EQ(keyItem->objectID(), instanceID);
    EXPECT_EQ(keyItem->label, instanceID);
    EXPECT_TRUE(keyItem->canSign);
    EXPECT_TRUE(keyItem->isSuitableForLogin);
    EXPECT_FALSE(keyItem->canDecrypt);
    EXPECT_EQ(keyItem->keyType(), SecCertificate::KeyType::rsa);
    // 2048 is the size that makeRsaKey() gives when SetUp calls it without an argument.
    EXPECT_EQ(keyItem->keySizeInBits(), 2048);
    EXPECT_EQ(keyItem->certificateData(), certificate->data());

    struct stat status {};
    ASSERT_EQ(stat(registryFile().c_str(), &status), 0);
    // Only the owner may read and write the file, so st_mode masked with 0777 must be 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(TokenRegistryTest, AddingAgainStartsEmptyAndRemovingTakesOnlyThatConfiguration) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    registerIdentity(configurations, "b|2|profesional");
    // Adding an identifier that already exists returns it empty and also clears its stored items,
    // as the next line reads back.
    EXPECT_TRUE(configurations.addTokenConfiguration("a|1|citizen").keychainItems().empty());
    EXPECT_TRUE(configurations.tokenConfigurations().at("a|1|citizen").keychainItems().empty());
    configurations.removeTokenConfiguration("a|1|citizen");
    // Removing an identifier that was never registered changes nothing else.
    configurations.removeTokenConfiguration("never|registered|citizen");
    const auto left = configurations.tokenConfigurations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at("b|2|profesional").keychainItems().size(), 2u);
}

TEST_F(TokenRegistryTest, ItemsOfARemovedConfigurationDoNotBringItBack) {
    const auto configurations = driver();
    TKTokenConfiguration configuration = configurations.addTokenConfiguration("a|1|citizen");
    configurations.removeTokenConfiguration("a|1|citizen");
    // The configuration object outlives its removal, but setting items through it must not
    // register it again.
    configuration.setKeychainItems({std::make_shared<TKTokenKeychainCertificate>(*certificate, "a|1|citizen")});
    EXPECT_TRUE(configurations.tokenConfigurations().empty());
}

TEST_F(TokenRegistryTest, TheStampMovesWithEveryChangeOnly) {
    const TokenRegistry registry = TokenRegistry::forApplicationGroup();
    // Before any write there is no file, so the stamp reports it missing.
    const TokenRegistry::Stamp none = registry.stamp();
    EXPECT_FALSE(none.exists);
    const auto configurations = driver();
    configurations.addTokenConfiguration("a|1|citizen");
    const TokenRegistry::Stamp first = registry.stamp();
    EXPECT_TRUE(first.exists);
    // Reading the stamp again, or reading the configurations, writes nothing and leaves the stamp
    // as it was.
    EXPECT_EQ(registry.stamp(), first);
    configurations.tokenConfigurations();
    EXPECT_EQ(registry.stamp(), first);
    configurations.addTokenConfiguration("a|1|citizen");  // same content, a new file all the same
    // The stamp differs even though the content is the same, so it follows the file and not its
    // content.
    EXPECT_FALSE(registry.stamp() == first);
}

TEST_F(TokenRegistryTest, AMalformedFileReadsAsEmptyAndIsMovedAsideBeforeTheNextChange) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    // Five malformed files: an unfinished array, a top-level array, version 2, tokens as an object
    // instead of an array, and 100000 levels of nested brackets.
    const std::string malformed[] = {"{\"version\":1,\"tokens\":[", "[]", "{\"version\":2,\"tokens\":[]}",
                                     "{\"version\":1,\"tokens\":{}}",
                                     "{\"version\":1,\"tokens\":" + std::string(100000, '[') + std::string(100000, ']') + "}"};
    for (const std::string& text : malformed) {
        // trunc overwrites the file that the registration above wrote.
        std::ofstream(registryFile(), std::ios::trunc) << text;
        testing::internal::CaptureStderr();
        // A read returns no configurations, names the file on stderr and leaves the malformed
        // bytes as they were.
        EXPECT_TRUE(configurations.tokenConfigurations().empty()) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("tokens.json"), std::string::npos);
        EXPECT_EQ(fileText(registryFile()), text);

        testing::internal::CaptureStderr();
        // The next change moves the malformed file aside before it writes, and reports that on
        // stderr.
        configurations.addTokenConfiguration("b|2|citizen");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("moved aside"), std::string::npos);
        std::vector<std::string> kept;
        // Collects and deletes each tokens.json.corrupt-* copy, so every round finds exactly the
        // one it made, holding that round's malformed text.
        for (const auto& entry : std::filesystem::directory_iterator(registryFile().parent_path()))
            if (entry.path().filename().string().rfind("tokens.json.corrupt-", 0) == 0) {
                kept.push_back(fileText(entry.path()));
                std::filesystem::remove(entry.path());
            }
        EXPECT_EQ(kept, std::vector<std::string>{text});
        // The new file holds only the configuration added after the move; a's registration went
        // aside with the malformed file.
        const auto now = configurations.tokenConfigurations();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_TRUE(now.count("b|2|citizen"));
    }
}

// One entry that cannot be read hides no other card, and no change loses it: it stays in its place.
TEST_F(TokenRegistryTest, AnUnreadableEntryIsSkippedReportedAndKept) {
    const auto configurations = driver();
    registerIdentity(configurations, "secret-a|1|citizen");
    registerIdentity(configurations, "secret-c|3|citizen");
    const Json written = Json::parse(fileText(registryFile()));
    // A copy of a's entry under a new identifier, with canSign on the key item at index 1 turned
    // into text.
    Json canSignAsText = written["tokens"][0];
    canSignAsText["instanceID"] = "secret-x|9|citizen";
    canSignAsText["keychainItems"][1]["canSign"] = "yes";
    Json notADerCertificate = canSignAsText;
    notADerCertificate["keychainItems"][1]["canSign"] = true;
    // The same entry with canSign valid again but a certificate field that is not DER.
    notADerCertificate["keychainItems"][0]["certificate"] = "AAAA";
    struct Case {
        std::string name;
        Json entry;
    };
    const Case cases[] = {
        {"canSign as text", canSignAsText},
        {"a certificate that is not DER", notADerCertificate},
        {"no identifier", Json{{"keychainItems", Json::array()}}},
        {"not an object", 42},
        {"an item of an unknown class", Json{{"instanceID", "secret-y|8|citizen"},
                                             {"keychainItems", Json::array({Json{{"class", "password"}, {"objectID", "p"}}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = written;
        // The bad entry sits second, between a and c, so the report must call it number 2.
        document["tokens"] = Json::array({written["tokens"][0], c.entry, written["tokens"][1]});
        std::ofstream(registryFile(), std::ios::trunc) << document.dump();

        testing::internal::CaptureStderr();
        const auto served = configurations.tokenConfigurations();
        const std::string reported = testing::internal::GetCapturedStderr();
        // The two readable entries around it are still served.
        EXPECT_EQ(served.size(), 2u);
        EXPECT_TRUE(served.count("secret-a|1|citizen") && served.count("secret-c|3|citizen"));
        EXPECT_NE(reported.find("(number 2)"), std::string::npos) << reported;
        // Reports never print identifiers; every identifier here starts with "secret-", so that
        // text must not appear.
        EXPECT_EQ(reported.find("secret-"), std::string::npos) << reported;

        testing::internal::CaptureStderr();
        // A change after the bad read must keep the bad entry where it was: index 1 of four, with
        // the new identity appended at index 3 and three readable configurations.
        registerIdentity(configurations, "secret-b|2|citizen");
        testing::internal::GetCapturedStderr();
        const Json after = Json::parse(fileText(registryFile()));
        ASSERT_EQ(after["tokens"].size(), 4u);
        EXPECT_EQ(after["tokens"][1], c.entry);
        EXPECT_EQ(after["tokens"][3]["instanceID"], "secret-b|2|citizen");
        EXPECT_EQ(configurations.tokenConfigurations().size(), 3u);
    }
}

TEST_F(TokenRegistryTest, ARegistrationTakesThePlaceOfAnUnreadableEntryOfTheSameIdentifier) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    Json document = Json::parse(fileText(registryFile()));
    // Makes the only entry unreadable.
    document["tokens"][0]["keychainItems"][1]["canSign"] = "yes";
    std::ofstream(registryFile(), std::ios::trunc) << document.dump();

    testing::internal::CaptureStderr();
    // Registering the same identifier again takes the place of the unreadable entry rather than
    // adding a second entry with that identifier.
    registerIdentity(configurations, "a|1|citizen");
    testing::internal::GetCapturedStderr();

    const Json after = Json::parse(fileText(registryFile()));
    ASSERT_EQ(after["tokens"].size(), 1u);
    EXPECT_EQ(after["tokens"][0]["keychainItems"][1]["canSign"], true);
}

TEST_F(TokenRegistryTest, RemovingAnIdentifierTakesItsUnreadableEntryToo) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    registerIdentity(configurations, "b|2|citizen");
    Json document = Json::parse(fileText(registryFile()));
    document["tokens"][0]["keychainItems"][1]["canSign"] = "yes";
    std::ofstream(registryFile(), std::ios::trunc) << document.dump();

    testing::internal::CaptureStderr();
    // Removing by identifier also reaches the unreadable entry, which leaves only b.
    configurations.removeTokenConfiguration("a|1|citizen");
    testing::internal::GetCapturedStderr();

    const Json after = Json::parse(fileText(registryFile()));
    ASSERT_EQ(after["tokens"].size(), 1u);
    EXPECT_EQ(after["tokens"][0]["instanceID"], "b|2|citizen");
}

// A batch's changes are its thread's until it ends; then they land in one write over what others changed.
TEST_F(TokenRegistryTest, ABatchIsSeenByItsThreadAndLandsOnceWhenItEnds) {
    const auto configurations = driver();
    registerIdentity(configurations, "kept|1|citizen");
    registerIdentity(configurations, "removed|2|citizen");
    const TokenRegistry registry = TokenRegistry::forApplicationGroup();
    const TokenRegistry::Stamp before = registry.stamp();
    {
        // Starts a batch for this thread. The inner Batch below adds its changes to this one: the
        // stamp check after it shows nothing was written when the inner batch ended.
        const TokenRegistry::Batch batch;
        registerIdentity(configurations, "new|3|citizen");
        {
            const TokenRegistry::Batch inner;
            registerIdentity(configurations, "new|4|profesional");
        }
        // Still no write, despite two registrations and the end of the inner batch.
        EXPECT_EQ(registry.stamp(), before);
        // The other thread is outside the batch, so its registration is written at once and moves
        // the stamp.
        std::thread([&] { registerIdentity(driver(), "other|5|citizen"); }).join();
        const TokenRegistry::Stamp byTheOtherThread = registry.stamp();
        EXPECT_FALSE(byTheOtherThread == before);
        configurations.removeTokenConfiguration("removed|2|citizen");

        // This thread sees its own staged changes: the two new identities and the removal.
        const auto seen = configurations.tokenConfigurations();
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen.at("new|3|citizen").keychainItems().size(), 2u);
        EXPECT_EQ(seen.at("new|4|profesional").keychainItems().size(), 2u);
        EXPECT_FALSE(seen.count("removed|2|citizen"));
        // Still the other thread's stamp, so neither the staged removal nor the reads wrote
        // anything.
        EXPECT_EQ(registry.stamp(), byTheOtherThread);
    }
    // Once the outer batch has ended, a fresh registry reads the file. The batch was applied on
    // top of the other thread's entry: kept and other come first, the batch's additions follow,
    // removed is gone, and each entry keeps its two items.
    const auto written = TokenRegistry::forApplicationGroup();
    std::vector<std::string> identifiers;
    for (const auto& entry : written.read())
        identifiers.push_back(entry.instanceID + ":" + std::to_string(entry.keychainItems.size()));
    EXPECT_EQ(identifiers, (std::vector<std::string>{"kept|1|citizen:2", "other|5|citizen:2", "new|3|citizen:2",
                                                     "new|4|profesional:2"}));
}

// One change to try while writing cannot succeed; change returns whether that change reported
// itself made.
struct UnwritableChange {
    const char* name;
    // Answers whether the change reports itself made.
    std::function<bool(TokenRegistryTest& test, const TKTokenDriverConfiguration& configurations)> change;
};

const UnwritableChange unwritableChanges[] = {
    {"a new configuration with its items",
     [](TokenRegistryTest& test, const TKTokenDriverConfiguration& configurations) {
         return test.registerIdentity(configurations, "new|3|citizen");
     }},
    {"new items of a registered configuration",
     [](TokenRegistryTest&, const TKTokenDriverConfiguration& configurations) {
         return configurations.tokenConfigurations().at("a|1|citizen").setKeychainItems({});
     }},
    {"a batch of two registrations",
     [](TokenRegistryTest& test, const TKTokenDriverConfiguration& configurations) {
         TokenRegistry::Batch batch;
         const bool staged = test.registerIdentity(configurations, "new|3|citizen") &&
                             test.registerIdentity(configurations, "new|4|citizen");
         // Reports made if the batch's write says so, and also if staging failed, so this row
         // passes only when both registrations are staged and the single write then fails.
         return batch.write() || !staged;
     }},
    {"the removal of one configuration",
     [](TokenRegistryTest&, const TKTokenDriverConfiguration& configurations) {
         return configurations.removeTokenConfiguration("a|1|citizen");
     }},
    {"the removal of every configuration",
     [](TokenRegistryTest&, const TKTokenDriverConfiguration& configurations) {
         // has_value() counts as the removal reporting itself made.
         return configurations.removeTokenConfigurations([](const std::string&) { return true; }).has_value();
     }},
};

// A full disk, as a file size limit stands in for one: no change is answered as made, and the file is as it was.
TEST_F(TokenRegistryTest, AChangeThatCannotBeWrittenIsAnsweredAsAFailure) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    registerIdentity(configurations, "b|2|profesional");
    const std::string before = fileText(registryFile());
    for (const UnwritableChange& test : unwritableChanges) {
        SCOPED_TRACE(test.name);
        const auto status = runInForkedChild(
            [&] {
                // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of
                // ending the process.
                signal(SIGXFSZ, SIG_IGN);
                // A soft limit of 0 bytes with the hard limit left at infinity, so no file may
                // grow at all.
                const rlimit limit{0, RLIM_INFINITY};
                // 10 marks a child that could not set the limit, and the status check below turns
                // that into a failure.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
                // Exit status 1 when the change claimed success, 0 when it reported failure.
                return test.change(*this, configurations) ? 1 : 0;
            },
            std::chrono::seconds(60));
        // The limit lives only in the forked child, so the test process keeps its own; 0 means the
        // change reported failure.
        EXPECT_EQ(status, std::optional<int>(0));
        // For each of the five changes, the file must be byte for byte what it was before.
        EXPECT_EQ(fileText(registryFile()), before);
    }
}

// A FIFO opened for reading waits for a writer: the registry must neither wait nor read one.
TEST_F(TokenRegistryTest, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
    std::filesystem::create_directories(registryFile().parent_path());
    // A FIFO at the registry file's path, in place of a regular file.
    ASSERT_EQ(mkfifo(registryFile().c_str(), 0600), 0);
    const auto configurations = driver();

    testing::internal::CaptureStderr();
    // Reads on another thread so that a read stuck on the FIFO cannot hang the test itself.
    auto reading = std::async(std::launch::async, [&] { return configurations.tokenConfigurations().size(); });
    if (reading.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "reading the registry waits on the FIFO";
        close(open(registryFile().c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
    }
    // The FIFO is refused: the read gives no configurations and reports that the path is not a
    // regular file.
    EXPECT_EQ(reading.get(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a regular file"), std::string::npos);

    testing::internal::CaptureStderr();
    registerIdentity(configurations, "a|1|citizen");
    // The next change moves the FIFO aside and writes a real file holding the one new
    // configuration.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("moved aside"), std::string::npos);
    EXPECT_EQ(configurations.tokenConfigurations().size(), 1u);
}

TEST_F(TokenRegistryTest, TemporaryFilesOfAWriterThatDiedGoWithTheNextChange) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    const auto folder = registryFile().parent_path();
    // The stale names are tokens.json.tmp- followed by six characters. Of the others,
    // tokens.json.tmp-short has only five characters after the dash and the rest have another
    // prefix or the corrupt- form; all of these must survive.
    const std::string stale[] = {"tokens.json.tmp-Ab3xYz", "tokens.json.tmp-000000"};
    const std::string others[] = {"tokens.json.tmp-short", "Preferences.json.tmp-Ab3xYz", "tokens.json.corrupt-1"};
    // Each stale file holds 1 MiB (1 << 20 bytes).
    for (const auto& name : stale) std::ofstream(folder / name) << std::string(1 << 20, 'x');
    for (const auto& name : others) std::ofstream(folder / name) << "not ours";

    // An ordinary change, here a second registration, clears the stale temporary files.
    registerIdentity(configurations, "b|2|citizen");

    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    // Both configurations are still there after the clean-up.
    EXPECT_EQ(configurations.tokenConfigurations().size(), 2u);
}

TEST_F(TokenRegistryTest, TwoProcessesRegisteringAtOnceLoseNothing) {
    // Both tools read the certificate from this file.
    const auto certificateFile = folder / "certificate.der";
    std::ofstream(certificateFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(certificate->data().data()),
               static_cast<std::streamsize>(certificate->data().size()));
    constexpr int perProcess = 40;
    const std::filesystem::path tool = std::filesystem::path(TEST_TOOLS_DIR) / "TokenRegistryTool";
    ChildResult first;
    // The first tool runs on its own thread while this thread runs the second, so the two
    // processes register at the same time, 40 identities each.
    std::thread other([&] { first = runChild(tool, {"first", std::to_string(perProcess), certificateFile.string()}); });
    const ChildResult second = runChild(tool, {"second", std::to_string(perProcess), certificateFile.string()});
    other.join();
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);

    const auto configurations = driver().tokenConfigurations();
    // 80 configurations, so nothing was lost when the two processes' writes overlapped.
    EXPECT_EQ(configurations.size(), 2u * perProcess);
    for (const auto& [instanceID, configuration] : configurations) {
        // Each tool registers one item per identifier, and its objectID must match that
        // identifier.
        ASSERT_EQ(configuration.keychainItems().size(), 1u) << instanceID;
        EXPECT_EQ(configuration.keychainItems()[0]->objectID(), instanceID);
    }
}

}  // namespace
