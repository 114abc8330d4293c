#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench/encoding/BenchSupport.h"
#include "encoding/BStruct.h"
#include "encoding/CSerialize.h"
#include "encoding/IpcData.h"

namespace {

// Only the sealing and opening benchmarks of the library check this; the raw cipher loops run
// whatever the pool's state.
const bool kPoolReady = SetUpProcessPool();

// The writer is constructed and attached to the buffer anew in each pass, so that setup is part of
// the figure.
void BM_BodyEncode(benchmark::State& state) {
    uint8_t buffer[64];
    for (auto _ : state) {
        bsp::BStruct bstruct;
        bstruct.SetBuffer(buffer, sizeof(buffer));
        bstruct["ID"].SetString("abc");
        bstruct["Version"].SetString("1.0");
        // Lets the buffer's address escape; together with the clobber below, the compiler must
        // treat its bytes as read and cannot drop the writes.
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BodyEncode);

void BM_BodyParse(benchmark::State& state) {
    uint8_t buffer[64];
    bsp::BStruct writer;
    writer.SetBuffer(buffer, sizeof(buffer));
    writer["ID"].SetString("abc");
    writer["Version"].SetString("1.0");
    // Parsing is bounded by what was written, not by the buffer's 64 bytes, because the rest of
    // the array is uninitialised.
    const uint32_t length = writer.WrittenLength();
    bsp::BStruct reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.Parse(buffer, length));
        // The lookup by name and the conversion to a string are timed along with the parse.
        benchmark::DoNotOptimize(reader["Version"].ToString());
    }
}
BENCHMARK(BM_BodyParse);

// The registration request's two pairs: encoded by the builder from views
// and parsed back (the library's whole body work on both sides), beside
// building the std::map of the same pairs, which callers used to do only to
// hand it to the encoder.
const std::string kHostId = "bench-host";
const std::string kHostVersion = "1.0";

// Both keys and both values are copied into the map, and the map is destroyed within the pass, so
// its release is timed too.
void BM_RequestMapBuild(benchmark::State& state) {
    for (auto _ : state) {
        std::map<std::string, std::string> body{{"ID", kHostId}, {"Version", kHostVersion}};
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_RequestMapBuild);

// Builder and reader live across passes, so this shows the cost of repeated use, not of
// constructing them.
void BM_RequestEncodeParse(benchmark::State& state) {
    CSerialize builder;
    IpcHead head;
    head.type = 1;
    head.flag = 1;
    bsp::BStruct reader;
    for (auto _ : state) {
        builder.Encode(head, {{"ID", kHostId}, {"Version", kHostVersion}});
        // The length includes the header but the body pointer does not, hence the subtraction. The
        // parser reads the builder's body directly, with no built copy in between.
        benchmark::DoNotOptimize(reader.Parse(builder.Body(), builder.GetLength() - kHeadSize));
        benchmark::DoNotOptimize(reader["ID"].Data());
        benchmark::DoNotOptimize(reader["Version"].Data());
    }
}
BENCHMARK(BM_RequestEncodeParse);

// The anchor of the two above: a plain hand-written encoder and parser of the
// same bytes (the header, then each pair as a 16-bit little-endian length and
// its bytes, keys in order), into a buffer on the stack.
struct HandPair {
    std::string_view key;
    std::string_view value;
};

uint8_t* PutLength(uint8_t* out, size_t length) {
    out[0] = static_cast<uint8_t>(length & 0xFF);
    out[1] = static_cast<uint8_t>(length >> 8);
    return out + 2;
}

size_t HandEncode(uint8_t* out, const IpcHead& head, const HandPair* pairs, size_t count) {
    uint8_t* at = out + kHeadSize;
    for (size_t i = 0; i < count; ++i) {
        at = PutLength(at, pairs[i].key.size());
        std::memcpy(at, pairs[i].key.data(), pairs[i].key.size());
        at = PutLength(at + pairs[i].key.size(), pairs[i].value.size());
        std::memcpy(at, pairs[i].value.data(), pairs[i].value.size());
        at += pairs[i].value.size();
    }
    IpcHead written = head;
    written.length = static_cast<uint32_t>(at - out);
    std::memcpy(out, &written, kHeadSize);
    return written.length;
}

// The value of `key` in a body; empty when absent or cut short.
std::string_view HandFind(const uint8_t* body, size_t size, std::string_view key) {
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t keyLength = body[at] | (body[at + 1] << 8);
        const size_t valueAt = at + 2 + keyLength + 2;
        if (valueAt > size) return {};
        const size_t valueLength = body[valueAt - 2] | (body[valueAt - 1] << 8);
        if (valueAt + valueLength > size) return {};
        const std::string_view found(reinterpret_cast<const char*>(body + at + 2), keyLength);
        if (found == key) return {reinterpret_cast<const char*>(body + valueAt), valueLength};
        at = valueAt + valueLength;
    }
    return {};
}

void BM_RequestHandEncodeParse(benchmark::State& state) {
    IpcHead head;
    head.type = 1;
    head.flag = 1;
    const HandPair pairs[] = {{"ID", kHostId}, {"Version", kHostVersion}};
    uint8_t buffer[128];
    // The same bytes as the library's, or the anchor is not one.
    CSerialize builder;
    builder.Encode(head, {{"ID", kHostId}, {"Version", kHostVersion}});
    const size_t length = HandEncode(buffer, head, pairs, 2);
    const std::unique_ptr<uint8_t[]> library = builder.Build();
    if (length != builder.GetLength() || std::memcmp(buffer, library.get(), length) != 0) {
        return state.SkipWithError("the hand-written bytes differ from the library's");
    }
    for (auto _ : state) {
        const size_t written = HandEncode(buffer, head, pairs, 2);
        benchmark::DoNotOptimize(HandFind(buffer + kHeadSize, written - kHeadSize, "ID").data());
        benchmark::DoNotOptimize(
            HandFind(buffer + kHeadSize, written - kHeadSize, "Version").data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RequestHandEncodeParse);

// The same through a map, as callers did before: what the pair list saves.
void BM_RequestMapEncodeParse(benchmark::State& state) {
    CSerialize builder;
    IpcHead head;
    head.type = 1;
    head.flag = 1;
    bsp::BStruct reader;
    for (auto _ : state) {
        // Made inside the loop so that its construction counts; moving it out would hide the very
        // cost this benchmark is compared for.
        std::map<std::string, std::string> body{{"ID", kHostId}, {"Version", kHostVersion}};
        builder.Encode(head, body);
        benchmark::DoNotOptimize(reader.Parse(builder.Body(), builder.GetLength() - kHeadSize));
        benchmark::DoNotOptimize(reader["ID"].Data());
        benchmark::DoNotOptimize(reader["Version"].Data());
    }
}
BENCHMARK(BM_RequestMapEncodeParse);

// CSerialize::Build beside the allocation and copy it consists of.
void BM_Build(benchmark::State& state) {
    CSerialize builder;
    IpcHead head;
    head.type = 4;
    head.flag = 1;
    // Encoded once, as only the build is timed. For 83 the value is 83 - 60 - 7 = 16 bytes, which
    // makes the whole message exactly 83 bytes long.
    builder.Encode(head, FillingMap(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        // Called repeatedly on one encoded message, so this relies on a build leaving the
        // builder's content in place.
        std::unique_ptr<uint8_t[]> message = builder.Build();
        benchmark::DoNotOptimize(message.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * builder.GetLength());
}
BENCHMARK(BM_Build)->Arg(83)->Arg(kSealedPlainLimit);

void BM_RawAllocCopy(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    AlignedBytes source = MakeAlignedBytes(size);
    std::memset(source.get(), 'x', size);
    for (auto _ : state) {
        // A plain array new leaves the bytes uninitialised; std::make_unique would zero them first
        // and add a second pass over the memory to the baseline.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
        std::memcpy(copy.get(), source.get(), size);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_RawAllocCopy)->Arg(83)->Arg(kSealedPlainLimit);

void BM_EncodeAndBuild(benchmark::State& state) {
    CSerialize builder;
    IpcHead head;
    head.type = 1;
    head.flag = 1;
    // The map is built ahead of the loop, so the difference to the build-only benchmark is the
    // encoding itself.
    const auto map = FillingMap(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        builder.Encode(head, map);
        std::unique_ptr<uint8_t[]> message = builder.Build();
        benchmark::DoNotOptimize(message.get());
    }
}
BENCHMARK(BM_EncodeAndBuild)->Arg(83)->Arg(kSealedPlainLimit);

BENCHMARK(BM_RawEncrypt)->Arg(83)->Arg(kSealedPlainLimit);

void BM_Seal(benchmark::State& state) {
    if (!kPoolReady) return state.SkipWithError("no pool");
    const BenchSecrets secrets;
    WorkAreas areas;
    IpcData sealer;
    sealer.Crypt().InstallNonce(secrets.nonce);
    sealer.SetKey(secrets.key);
    sealer.SetToken(kBenchPrefix);
    const auto length = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t produced = 0;
        if (sealer.Seal(areas.in.get(), length, areas.out.get(), &produced) != 0)
            return state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(areas.out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_Seal)->Arg(83)->Arg(kSealedPlainLimit);

BENCHMARK(BM_RawDecrypt)->Arg(83)->Arg(kSealedPlainLimit);

void BM_Open(benchmark::State& state) {
    if (!kPoolReady) return state.SkipWithError("no pool");
    const BenchSecrets secrets;
    WorkAreas areas;
    IpcData sealer;
    sealer.Crypt().InstallNonce(secrets.nonce);
    sealer.SetKey(secrets.key);
    sealer.SetToken(kBenchPrefix);
    const auto length = static_cast<uint64_t>(state.range(0));
    uint64_t frameLength = 0;
    sealer.Seal(areas.in.get(), length, areas.out.get(), &frameLength);
    for (auto _ : state) {
        uint64_t opened = 0;
        if (sealer.Open(areas.out.get(), frameLength, areas.spare.get(), &opened) != 0)
            return state.SkipWithError("open failed");
        benchmark::DoNotOptimize(areas.spare.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_Open)->Arg(83)->Arg(kSealedPlainLimit);

}  // namespace
