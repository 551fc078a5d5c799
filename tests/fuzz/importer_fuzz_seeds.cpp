// Writes the importer fuzz target's seeds: small modules of both layouts the tests can
// write (MOD and XM) with notes, effects, loops and many channels, built in code at test
// time so that no module file is kept in the repository.
#include <cmath>
#include <fstream>
#include <string>

#include "tests/importer/module_writers.h"

namespace {

using namespace vyx::test;

void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ModModule EffectsMod(int channels) {
    ModModule m;
    m.Title = "seed";
    m.Channels = channels;
    ModSample square;
    for (int i = 0; i < 32; ++i) square.Wave.push_back(i < 16 ? 80 : -80);
    square.LoopLength = 32;
    ModSample tone;
    for (int i = 0; i < 600; ++i) tone.Wave.push_back(static_cast<int8_t>(70 * std::sin(i * 0.3)));
    m.Samples = {square, tone};
    const uint8_t effects[][2] = {{0xA, 0x04}, {0x1, 0x08}, {0x4, 0x8F}, {0x0, 0x47}, {0xE, 0x93},
                                  {0xE, 0xC3}, {0xE, 0xD2}, {0x9, 0x01}, {0xF, 0x03}, {0x3, 0x10}};
    for (int p = 0; p < 2; ++p) {
        m.AddPattern();
        for (int r = 0; r < 16; ++r) {
            const int ch = r % channels;
            m.At(static_cast<size_t>(p), r * 4, ch) = {ModPeriods[static_cast<size_t>(r + p) % 36],
                                                        static_cast<uint8_t>(1 + r % 2), effects[r % 10][0],
                                                        effects[r % 10][1]};
        }
    }
    m.At(1, 40, 0).Effect = 0xB;  // jump back to the start
    m.At(1, 40, 0).Param = 0;
    m.Order = {0, 1};
    return m;
}

XmModule PingPongXm() {
    XmModule x;
    x.Rows = 16;
    XmInstrument in;
    for (int i = 0; i < 300; ++i) in.Wave.push_back(static_cast<int8_t>(i % 60 - 30));
    in.LoopStart = 50;
    in.LoopLength = 200;
    in.PingPong = true;
    x.Instruments = {in, in};
    x.AddPattern();
    x.At(0, 0, 0) = {49, 1, 0x30, 0x0A, 0x02};
    x.At(0, 4, 1) = {61, 2, 0, 0x01, 0x10};
    x.At(0, 8, 0) = {97, 0, 0, 0, 0};
    x.Order = {0, 0};
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    Save(dir, "four_channels", EffectsMod(4).Bytes());
    Save(dir, "twenty_channels", EffectsMod(20).Bytes());
    Save(dir, "ping_pong", PingPongXm().Bytes());
    return 0;
}
