// The import in a child process: whatever libxmp does there (crash, loop, blow up) comes
// back as one line, and a result crosses the pipe whole or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "importer/import.h"
#include "tests/importer/hostile_modules.h"
#include "tests/importer/module_writers.h"
#include "tests/importer/song_checks.h"

namespace vyx::import {
namespace {

// Each test hands a module to ImportModuleApart and checks what the parent gets back: a song, or
// Ok false with an error text. Apart adds a hook that runs in the child and limits for it, so a
// test can make the child crash, hang, exit or eat memory while the module itself stays a good
// one. Two modules that crash libxmp need no hook. The round trip through SerialiseResult and
// ParseResult is tested without a child.
std::vector<uint8_t> SmallModule() {
    test::ModModule m;
    test::ModSample s;
    for (int i = 0; i < 64; ++i) s.Wave.push_back(i < 32 ? 90 : -90);
    s.LoopLength = 64;
    m.Samples = {s};
    m.AddPattern();
    // AddPattern must come first, since At indexes into Patterns. Samples count from 1, so this
    // cell plays the square wave above.
    m.At(0, 0, 0) = {428, 1, 0, 0};
    m.Order = {0};
    return m.Bytes();
}

// An empty first means no hook. The bytes go in by pointer, so the caller's vector has to outlive
// the call.
ImportResult Apart(const std::vector<uint8_t>& bytes, std::function<void()> first, ChildLimits limits = {}) {
    ImportOptions options;
    options.InChildFirst = std::move(first);
    options.Child = limits;
    return ImportModuleApart({bytes.data(), bytes.size(), {}}, options);
}

TEST(ImportApart, ASongComesBackAsTheImportInProcessMakesIt) {
    const std::vector<uint8_t> bytes = SmallModule();
    const ImportResult here = ImportModule(bytes.data(), bytes.size());
    const ImportResult apart = Apart(bytes, nullptr);
    ASSERT_TRUE(apart.Ok) << apart.Error;
    EXPECT_EQ(apart.Song, here.Song);
    EXPECT_EQ(apart.Channels, here.Channels);
    EXPECT_EQ(apart.Format, here.Format);
    EXPECT_DOUBLE_EQ(apart.Seconds, here.Seconds);
    test::ExpectLoads(apart.Song);
}

// Limits reads as processor seconds, clock seconds, bytes. Says is the whole error, compared
// exactly.
struct EndCase {
    const char* Name;
    std::function<void()> InChild;
    ChildLimits Limits;
    const char* Says;
};

TEST(ImportApart, WhatEndsTheChildCostsOneLine) {
    const std::vector<uint8_t> bytes = SmallModule();
    // The two time cases mirror each other: the spin has 1 s of processor time and 30 s of clock,
    // the sleep 30 and 1, so each can only meet the limit it is named for. The size_t in the byte
    // limit matters, as 3 << 30 overflows a 32-bit int.
    const EndCase cases[] = {
        {"segfault", [] { std::raise(SIGSEGV); }, {}, "libxmp crashed reading it (signal 11)"},
        {"abort", [] { std::raise(SIGABRT); }, {}, "libxmp crashed reading it (signal 6)"},
        {"processor time",
         [] {
             // The volatile counter keeps the compiler from dropping an endless loop without side
             // effects.
             for (volatile unsigned long i = 0;; i = i + 1) {
             }
         },
         {1, 30, size_t{3} << 30},
         "libxmp took too long reading it (more than 1 s)"},
        {"clock time", [] { std::this_thread::sleep_for(std::chrono::seconds(30)); }, {30, 1, size_t{3} << 30},
         "libxmp took too long reading it (more than 1 s)"},
        {"exit", [] { _exit(3); }, {}, "libxmp ended without a result reading it (exit status 3)"},
    };
    for (const EndCase& k : cases) {
        const auto start = std::chrono::steady_clock::now();
        const ImportResult r = Apart(bytes, k.InChild, k.Limits);
        EXPECT_FALSE(r.Ok) << k.Name;
        EXPECT_EQ(r.Error, k.Says) << k.Name;
        EXPECT_TRUE(r.Song.empty()) << k.Name;
        // 20 s lies below the 30 s sleep and the 30 s limits, so waiting for the wrong one fails
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << k.Name;
    }
}

TEST(ImportApart, AMemoryBlowUpIsStoppedAtTheLimit) {
    const std::vector<uint8_t> bytes = SmallModule();
    const ImportResult r = Apart(
        bytes,
        [] {
            // Holding the blocks makes them add up: 64 of 64 MB ask for 4 GB against a limit of
            // 256 MB, which the fourth block would already fill.
            std::vector<std::vector<uint8_t>> held;
            for (int i = 0; i < 64; ++i) held.emplace_back(size_t{64} << 20, uint8_t{1});
        },
        {30, 60, size_t{256} << 20});
    EXPECT_FALSE(r.Ok);
    // A sanitizer's allocator ends the process where the library would see a failure.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VYX_ADDRESS_SANITIZER)
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.Error.rfind("libxmp ", 0), 0u) << r.Error;
#else
    EXPECT_EQ(r.Error, "libxmp ran out of memory reading it (more than 256 MB)");
#endif
}

TEST(ImportApart, TheModuleThatCrashesLibxmpIsOneLine) {
    const std::vector<uint8_t> bytes = test::InvertLoopCrashMod();
    const ImportResult r = Apart(bytes, nullptr);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "libxmp crashed reading it (signal 11)");
}

// One of the peer's replayer test modules crashes libxmp 4.5.0 itself.
TEST(ImportApart, TheReplayerTestThatCrashesLibxmpIsOneLine) {
    const std::filesystem::path dir = REPLAYER_TESTS_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no replayer tests at " << dir;
    for (const char* name : {"play_mod_bad_invloop.mod"}) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // A missing directory skips the test, but a missing or empty file in it fails here.
        ASSERT_FALSE(bytes.empty()) << name;
        const ImportResult r = ImportModuleApart({bytes.data(), bytes.size(), (dir / name).string()});
        EXPECT_FALSE(r.Ok) << name;
        EXPECT_EQ(r.Error, "libxmp crashed reading it (signal 11)") << name;
    }
}

TEST(ImportApart, ResultsCrossWholeOrNotAtAll) {
    ImportResult r;
    r.Ok = true;
    r.Song = {1, 2, 3, 0, 255};
    // The explicit length 9 keeps the zero inside the string (3 + 1 + 5), so text that stops at a
    // zero would come back short.
    r.Warnings = {"one", std::string("two\0three", 9)};
    r.Details = {"samples: 1200 bytes"};
    r.Format = "Protracker";
    r.Title = "title";
    r.Channels = 16;
    r.Samples = 63;
    r.Positions = 1023;
    r.TicksPerRow = 3;
    r.Seconds = 61.25;
    r.Similarity = "similarity 0.981";
    r.SimilarityMean = 0.981;
    r.UnknownFormat = true;
    const std::vector<uint8_t> bytes = SerialiseResult(r);
    const std::optional<ImportResult> back = ParseResult(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Song, r.Song);
    EXPECT_EQ(back->Warnings, r.Warnings);
    EXPECT_EQ(back->Details, r.Details);
    EXPECT_EQ(back->Title, r.Title);
    EXPECT_EQ(back->Positions, 1023);
    EXPECT_EQ(back->Similarity, r.Similarity);
    EXPECT_EQ(back->SimilarityMean, r.SimilarityMean);
    EXPECT_DOUBLE_EQ(back->Seconds, 61.25);
    EXPECT_TRUE(back->UnknownFormat);
    // Nothing at all, a few bytes, half, and all but the last byte must each be refused.
    for (size_t cut : {size_t{0}, size_t{7}, bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_FALSE(ParseResult(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut))))
            << cut;
    }
    std::vector<uint8_t> longer = bytes;
    // One byte too many is refused as well, so the parser has to end exactly at the end.
    longer.push_back(0);
    EXPECT_FALSE(ParseResult(longer));
}

TEST(ImportApart, ThreadsMayImportApartAtOnce) {
    const std::vector<uint8_t> good = SmallModule();
    const std::vector<uint8_t> bad = test::InvertLoopCrashMod();
    // Sized before the threads start and never resized, so each thread writes its own element
    // without a lock.
    std::vector<ImportResult> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            // Imports 3 and 7 get the crashing module, and their crashes must not spoil the six
            // others running beside them.
            const std::vector<uint8_t>& bytes = i % 4 == 3 ? bad : good;
            results[i] = ImportModuleApart({bytes.data(), bytes.size(), {}});
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].Ok, i % 4 != 3) << i << ": " << results[i].Error;
}

}  // namespace
}  // namespace vyx::import
