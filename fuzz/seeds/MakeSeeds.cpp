// qorclient-fuzz-seeds OUTDIR FIXTURES: writes the seed corpus of every fuzz
// target into OUTDIR/<target>/ and a system root for the runs into
// OUTDIR/root: a random sealing key (kept from an earlier run if there is
// one) and certificate stores holding the fixture PKI's root and
// intermediate. FIXTURES is the folder that
// tests/fixtures/make-signed-fixtures.sh filled.
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "channels/CChannelContext.h"
#include "encoding/CSerialize.h"
#include "fuzz/seeds/SeedWriter.h"
#include "platform/SealSettings.h"
#include "standins/service/WireFormat.h"

namespace fs = std::filesystem;

// Numbers start at seed-0001, because the counter is raised before it is printed. A later run
// truncates and rewrites the same names, while files under other names, such as those a fuzzer
// added to the folder, stay. Two writers on one folder would both start at 1 and overwrite each
// other, so one writer has to serve all seeds of a target.
void SeedWriter::AddRaw(const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "seed-%04d", ++count_);
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

constexpr uint32_t kReplyType = 2;
constexpr uint32_t kPolicyType = 6;

using standin::Pair;

// The complete reply has to come first: ServiceMessages derives its damaged variants from the
// first body. The other two leave out some or all of the ports.
std::vector<std::vector<Pair>> ReplyBodies() {
    return {{{"SubscribePolicy", "46025"}, {"SendData", "46075"}, {"ReportPolicyState", "46050"}},
            {{"SubscribePolicy", "46025"}},
            {}};
}

// The number-like texts sit at the edges of conversion: letters after digits ("12abc"), a leading
// space with a sign (" -3"), an explicit plus ("+7"). The note is given its length of 3, since a
// plain literal would end at the zero byte and leave only "a". The second body is there for its
// size, with a content of 2000 characters.
std::vector<std::vector<Pair>> PolicyBodies() {
    return {{{"content", "block usb storage"},
             {"contentversion", "41"},
             {"description", "d"},
             {"id", "12abc"},
             {"version", " -3"},
             {"module", "mod.dll"},
             {"runcycle", "60"},
             {"runaccount", "system"},
             {"moduleswitch", "1"},
             {"isupload", "2"},
             {"uploadcycle", "30"},
             {"isEncrypted", "0"},
             {"Encryptedtype", "aes"},
             {"iscompressed", "1"},
             {"Compressedtype", "zip"},
             {"deadline", "2027-01-01"},
             {"note", std::string("a\0b", 3)},
             {"state", "+7"}},
            {{"id", "7"}, {"content", std::string(2000, 'c')}}};
}

// Plain messages of both sides: the service's replies and policies, and what
// the library itself builds (requests, data records, state reports).
std::vector<std::string> ServiceMessages(const std::vector<std::vector<Pair>>& bodies,
                                         uint32_t type) {
    // Gives two messages for each body and three more: with the three reply bodies 3 * 2 + 3 = 9,
    // with the two policy bodies 7. The header-only message is added before front() is read, so
    // there is a first message even for an empty list of bodies.
    std::vector<std::string> messages;
    for (const auto& body : bodies) {
        messages.push_back(standin::EncodeMessage(type, 1, standin::EncodeBody(body)));
        messages.push_back(standin::EncodeMessage(type, 0, standin::EncodeBody(body)));
    }
    messages.push_back(standin::EncodeMessage(type, 1, ""));  // header only
    std::string cut = messages.front();
    messages.push_back(cut.substr(0, cut.size() - 3));  // length field beyond the bytes
    std::string version2 = messages.front();
    // Only the first byte differs from the first message, so a reader that turns this one down
    // does so for that byte and not for a damaged body.
    version2[0] = 2;
    messages.push_back(version2);
    return messages;
}

std::string Built(uint32_t type, const std::map<std::string, std::string>& map) {
    IpcHead head;
    head.type = type;
    head.flag = 1;
    CSerialize builder;
    builder.Encode(head, map);
    std::unique_ptr<uint8_t[]> message = builder.Build();
    return std::string(reinterpret_cast<const char*>(message.get()), builder.GetLength());
}

// Same path as Built, but the value is a typed blob instead of a text. The caller has to keep the
// text small enough for its bytes to fit into blob.data.
std::string BuiltWide(const std::u16string& text) {
    IpcHead head;
    head.type = 5;
    head.flag = 1;
    bsp::BlobValue blob{};
    blob.type = 9;
    // Counted in bytes, not in UTF-16 units: "wide record" has 11 units and gives 22. No
    // terminator is counted or copied.
    blob.length = static_cast<uint32_t>(text.size() * 2);
    std::memcpy(blob.data, text.data(), text.size() * 2);
    CSerialize builder;
    builder.Encode(head, std::map<std::string, bsp::BlobValue>{{"log", blob}});
    std::unique_ptr<uint8_t[]> message = builder.Build();
    return std::string(reinterpret_cast<const char*>(message.get()), builder.GetLength());
}

// The third message carries negative numbers as text, down to -2147483648, the lowest value a
// signed 32-bit integer holds.
std::vector<std::string> LibraryMessages() {
    return {Built(1, {{"ID", "abc"}, {"Version", "1.0"}}), Built(4, {{"log", "a data record"}}),
            Built(3, {{"id", "-1"}, {"version", "0"}, {"state", "-2147483648"}, {"time", "t"}}),
            BuiltWide(u"wide record")};
}

// A header-only message gives an empty body; one shorter than the header makes substr throw
// std::out_of_range.
std::string Body(const std::string& message) { return message.substr(standin::kHeaderSize); }

// The selectors follow the switch in the encoding target: 0 parses a body without its header, 1
// runs both decoders on a whole message, 2 opens a sealed frame. If the cases there are
// renumbered, these have to change with them.
void WriteEncodingSeeds(const fs::path& out, const std::vector<std::string>& messages) {
    // The encoding target opens with an all-zero key and nonce.
    const platform::SealSettings zero;
    SeedWriter seeds(out / "encoding_parse_fuzz");
    for (const std::string& message : messages) {
        // A header-only message has no body, so its seed would be nothing but the selector byte.
        if (message.size() > standin::kHeaderSize) seeds.Add(0, Body(message));
        seeds.Add(1, message);
        seeds.Add(2, standin::Seal(standin::NameToken("register"), message, zero));
    }
}

// The sealed frames authenticate only under the settings passed in, which are the ones stored in
// OUTDIR/root. A run that takes its key from elsewhere still reads them, but they stop at the
// opening.
void WriteChannelSeeds(const fs::path& out, const platform::SealSettings& settings,
                       const std::vector<std::string>& replies,
                       const std::vector<std::string>& policies,
                       const std::vector<std::string>& library) {
    SeedWriter seeds(out / "channels_open_fuzz");
    for (const std::string& reply : replies)
        seeds.Add(0, standin::Seal(standin::NameToken("register"), reply, settings));
    for (const std::string& policy : policies)
        seeds.Add(1, standin::Seal(standin::NameToken("fuzz-host"), policy, settings));
    for (const auto* group : {&replies, &policies, &library})
        for (const std::string& message : *group) seeds.Add(2, message);
    // Selector 0 takes a frame sealed here, selector 1 a plain reply that the target seals itself.
    // The second kind therefore gets to the decoding even when the target runs with random
    // settings.
    SeedWriter replySeeds(out / "channels_registration_reply_fuzz");
    for (const std::string& reply : replies) {
        replySeeds.Add(0, standin::Seal(standin::NameToken("register"), reply, settings));
        replySeeds.Add(1, reply);
    }
    // Identifier and version are split at the zero byte: 7 + 1 + 3 = 11 bytes, a length that must
    // be given or the string ends at "host-id". The literal is in two pieces because "\01" in one
    // piece would be read as a single octal escape.
    replySeeds.Add(2, std::string("host-id\0"
                                  "1.0",
                                  11));
}

// Hive texts as administrators write them: UTF-8, UTF-16LE, continuation
// lines, the value kinds, a deleted key.
void WriteHiveSeeds(const fs::path& out) {
    SeedWriter seeds(out / "fuzz_registry_hive");
    // The capitals in the key and in the value names are wanted: the hive target checks that the
    // parser has lower-cased both.
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\r\n";
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string values =
        "\"Register\"=\"46000\"\r\n\"Policy\"=\"46025\"\r\n@=\"default \\\"quoted\\\"\"\r\n"
        "\"Count\"=dword:0000002a\r\n\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
        "\"Path\"=hex(2):25,00,41,00,00,00\r\n\"List\"=hex(7):61,00,00,00,00,00\r\n";
    const std::string text = header + key + values + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\gone]\r\n";
    seeds.AddRaw(text);
    seeds.AddRaw(header + key);
    // The byte order mark comes first, in little-endian order. Following each character with a
    // zero byte gives valid UTF-16LE only as long as the text is pure ASCII.
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    seeds.AddRaw(wide);
}

// Settings texts: one well formed (a fixed pattern, not a key in use), and
// the faults the reader names.
void WriteSealSettingsSeeds(const fs::path& out) {
    // All four seeds come from what FormatSealSettings writes, so they follow a change of the text
    // format without being edited here.
    SeedWriter seeds(out / "fuzz_seal_settings");
    platform::SealSettings pattern;
    for (size_t i = 0; i < pattern.key.size(); ++i) pattern.key[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < pattern.nonce.size(); ++i) pattern.nonce[i] = static_cast<uint8_t>(i);
    std::string text;
    platform::FormatSealSettings(pattern, &text);
    seeds.AddRaw(text);
    seeds.AddRaw("# comment\r\n" + text + "\n");
    seeds.AddRaw(text + text);
    seeds.AddRaw(text.substr(0, text.size() / 2));
}

// Creates all five store folders but puts a certificate only into ROOT and CA. Copies replace
// those of an earlier run, so fresh fixtures take effect. Failures arrive as filesystem
// exceptions, which main catches; the return value is true whenever the function returns.
bool WriteStores(const fs::path& root, const fs::path& fixtures) {
    const fs::path stores = root / "etc/qorclient/certstores";
    for (const char* store : {"CA", "ROOT", "SPC", "MY", "Disallowed"})
        fs::create_directories(stores / store);
    const auto copy = fs::copy_options::overwrite_existing;
    fs::copy_file(fixtures / "pki/root.pem", stores / "ROOT/root.pem", copy);
    fs::copy_file(fixtures / "pki/intermediate.pem", stores / "CA/intermediate.pem", copy);
    return true;
}

// An existing key is kept, so that a corpus grown in earlier runs still opens.
bool ReadExistingKey(const fs::path& sealPath, platform::SealSettings* settings) {
    // A missing file and one that does not parse both give false, and the reason is dropped,
    // because the caller reacts to either by drawing new settings.
    std::ifstream in(sealPath);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    return platform::ParseSealSettings(text, settings, &why);
}

// Fills settings in both cases, with the stored key or a new one, since the channel seeds are
// sealed with it afterwards. Key and nonce are both drawn anew, so nothing remains of a failed
// parse.
bool WriteSystemRoot(const fs::path& root, const fs::path& fixtures,
                     platform::SealSettings* settings) {
    const fs::path sealPath = root / "etc/qorclient/seal.key";
    fs::create_directories(sealPath.parent_path());
    if (ReadExistingKey(sealPath, settings)) return WriteStores(root, fixtures);
    randombytes_buf(settings->key.data(), settings->key.size());
    randombytes_buf(settings->nonce.data(), settings->nonce.size());
    std::string why;
    if (!platform::StoreSealSettings(*settings, sealPath.string(), &why)) {
        std::fprintf(stderr, "qorclient-fuzz-seeds: %s\n", why.c_str());
        return false;
    }
    return WriteStores(root, fixtures);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorclient-fuzz-seeds OUTDIR FIXTURES\n");
        return 2;
    }
    // libsodium has to be initialised before random bytes are drawn or anything is sealed. It
    // returns 1 when that has already happened, so only a negative value is a failure.
    if (sodium_init() < 0) return 1;
    const fs::path out = argv[1];
    const fs::path fixtures = argv[2];
    try {
        platform::SealSettings settings;
        // Comes before the seeds because it decides the key that WriteChannelSeeds seals with.
        if (!WriteSystemRoot(out / "root", fixtures, &settings)) return 1;
        const std::vector<std::string> replies = ServiceMessages(ReplyBodies(), kReplyType);
        const std::vector<std::string> policies = ServiceMessages(PolicyBodies(), kPolicyType);
        const std::vector<std::string> library = LibraryMessages();
        std::vector<std::string> all = replies;
        all.insert(all.end(), policies.begin(), policies.end());
        all.insert(all.end(), library.begin(), library.end());
        WriteEncodingSeeds(out, all);
        WriteChannelSeeds(out, settings, replies, policies, library);
        WriteHiveSeeds(out);
        WriteSealSettingsSeeds(out);
        // WriteChannelSeeds was the last to use the key. sodium_memzero is used because a plain
        // memset just before the end of an object's life may be optimised away.
        sodium_memzero(settings.key.data(), settings.key.size());
        AddSignatureSeeds(fixtures, out);
    } catch (const std::exception& error) {
        // Filesystem errors and the runtime_error of the signature seeds end up here. Seeds
        // written up to that point stay on disk, and the exit code 1 tells that the corpus is
        // incomplete.
        std::fprintf(stderr, "qorclient-fuzz-seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
