/*
 * Drives FrameAssembler with byte sequences and checks which frames reach the consumer and where
 * the write index ends. A table of cases, most run under both capacity rules, covers junk before a
 * frame, misplaced end markers, bad tach digits and runs with no end marker. Other tests check
 * that stale bytes stay in the buffer, that the consumer fires only on the last byte, and what
 * bytesToNextPossibleFrame reports as a frame fills.
 */
#include "protocol/frame_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fanbench::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps a copy of every frame it is handed, in order, for comparison once all bytes are pushed.
struct RecordingConsumer : FrameConsumer {
    std::vector<ReportFrame> frames;
    void onFrame(FrameView frame) override {
        ReportFrame copy;
        std::copy(frame.begin(), frame.end(), copy.begin());
        frames.push_back(copy);
    }
};

// Start marker 0xFD at 0, type and duty at 1 and 2, two zero bytes, ten tach digits at 5..14 (all
// zero but the last) and end marker 0xFE at 15.
Bytes frameWith(std::uint8_t type, std::uint8_t duty, std::uint8_t lastDigit) {
    return {0xFD, type, duty, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, lastDigit, 0xFE};
}

const Bytes kFrameA = frameWith(1, 20, 3);
const Bytes kFrameB = frameWith(2, 10, 7);

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes filler(std::size_t count, std::uint8_t value = 0x11) {
    return Bytes(count, value);
}

struct FramingCase {
    std::string name;
    CapacityRule rule;
    Bytes input;
    std::vector<Bytes> expectedFrames;
    // 0 after any end marker; otherwise the length of the unfinished run.
    std::size_t expectedIndex;
};

std::ostream& operator<<(std::ostream& os, const FramingCase& c) {
    return os << c.name;
}

class FramingTable : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTable, AcceptsExactlyTheExpectedFrames) {
    const FramingCase& c = GetParam();
    RecordingConsumer consumer;
    FrameAssembler assembler(c.rule, consumer);
    for (std::uint8_t b : c.input) assembler.push(b);

    ASSERT_EQ(consumer.frames.size(), c.expectedFrames.size());
    for (std::size_t i = 0; i < c.expectedFrames.size(); ++i) {
        EXPECT_EQ(Bytes(consumer.frames[i].begin(), consumer.frames[i].end()), c.expectedFrames[i])
            << "frame " << i;
    }
    EXPECT_EQ(assembler.writeIndex(), c.expectedIndex);
}

Bytes truncatedAfterTen() {  // FD .. FE with the end marker at position 10
    Bytes b = frameWith(2, 4, 0);
    b.resize(10);
    b.push_back(0xFE);
    return b;
}

Bytes corruptDigit(Bytes frame, std::size_t offset, std::uint8_t value) {
    frame[offset] = value;
    return frame;
}

// These runs never reach 128 bytes, so both capacity rules must give the same result; one row is
// made per rule.
std::vector<FramingCase> bothRules(const std::string& name, Bytes input, std::vector<Bytes> frames,
                                   std::size_t index) {
    return {{name + "_128", CapacityRule::DiscardAt128, input, frames, index},
            {name + "_256", CapacityRule::WrapAt256, input, frames, index}};
}

std::vector<FramingCase> allCases() {
    std::vector<FramingCase> cases;
    auto add = [&](std::vector<FramingCase> more) {
        cases.insert(cases.end(), more.begin(), more.end());
    };
    add(bothRules("single_frame", kFrameA, {kFrameA}, 0));
    add(bothRules("back_to_back", concat({kFrameA, kFrameB}), {kFrameA, kFrameB}, 0));
    // The junk fills positions 0..2, so kFrameA's end marker lands at 18 and is dropped; the index
    // returns to 0 and kFrameB starts at 0.
    add(bothRules("three_junk_bytes_lose_the_next_frame",
                  concat({{0x01, 0x02, 0x03}, kFrameA, kFrameB}), {kFrameB}, 0));
    add(bothRules("truncated_frame_after_complete_one_is_dropped",
                  concat({kFrameA, truncatedAfterTen(), kFrameB}), {kFrameA, kFrameB}, 0));
    // The start marker sits at 0 and the filler at 1..18, which puts the end marker at 19.
    add(bothRules("terminator_above_15_never_accepted",
                  concat({kFrameA, {0xFD}, filler(18), {0xFE}}), {kFrameA}, 0));
    add(bothRules("end_marker_first_in_run", concat({{0xFE}, kFrameA}), {kFrameA}, 0));
    add(bothRules("end_marker_right_after_end_marker", concat({kFrameA, {0xFE}, kFrameB}),
                  {kFrameA, kFrameB}, 0));
    // Offset 9 is a tach digit and 10 is one past 0..9; below, offset 14 gets the character '3'
    // instead of the value 3.
    add(bothRules("digit_byte_ten_is_corrupt", corruptDigit(kFrameA, 9, 10), {}, 0));
    add(bothRules("digit_character_code_is_corrupt", corruptDigit(kFrameA, 14, '3'), {}, 0));
    add(bothRules("corrupt_frame_then_good_frame",
                  concat({corruptDigit(kFrameA, 5, 0xFF), kFrameB}), {kFrameB}, 0));
    add(bothRules("partial_frame_then_frame_waits", Bytes(kFrameA.begin(), kFrameA.begin() + 10),
                  {}, 10));
    // The end marker still lands at 15, but position 0 no longer holds the start marker.
    add(bothRules("start_marker_missing", corruptDigit(kFrameA, 0, 0x00), {}, 0));

    // 128-byte buffer: the 129th byte of a run is discarded and restarts the run.
    cases.push_back(
        {"discard_200_bytes_no_marker", CapacityRule::DiscardAt128, filler(200), {}, 71});
    // In the case above, 128 bytes fill 0..127, the 129th is discarded, and the last 71 land at
    // 0..70. Here the 129th byte is kFrameA's start marker, so kFrameA's end marker lands at 14
    // and is rejected.
    cases.push_back({"discard_eats_start_marker",
                     CapacityRule::DiscardAt128,
                     concat({filler(128), kFrameA, kFrameB}),
                     {kFrameB},
                     0});
    // The discarded 0x00 leaves the index at 0, so the 0xFE lands at 0 and is rejected, and
    // kFrameA starts at 0.
    cases.push_back({"discarded_byte_then_end_marker",
                     CapacityRule::DiscardAt128,
                     concat({filler(128), {0x00}, {0xFE}, kFrameA}),
                     {kFrameA},
                     0});
    // 256-byte buffer: the index wraps by itself and the frame after 256 bytes lands at 0.
    cases.push_back({"wrap_300_bytes_no_marker", CapacityRule::WrapAt256, filler(300), {}, 44});
    // 300 bytes wrap once, leaving 300 - 256 = 44 above; here 256 bytes wrap exactly to 0.
    cases.push_back({"wrap_then_frame_accepted",
                     CapacityRule::WrapAt256,
                     concat({filler(256), kFrameA}),
                     {kFrameA},
                     0});
    cases.push_back({"wrap_then_end_marker_first",
                     CapacityRule::WrapAt256,
                     concat({filler(256), {0xFE}, kFrameA}),
                     {kFrameA},
                     0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Framing, FramingTable, ::testing::ValuesIn(allCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FrameAssembler, BufferIsNeverClearedAndRunsContinue) {
    RecordingConsumer consumer;
    FrameAssembler assembler(CapacityRule::WrapAt256, consumer);
    // A run left unfinished continues from the same index: a complete frame then ends
    // beyond position 15 and is dropped; the one after it is accepted.
    assembler.push(std::span(kFrameA.data(), 5));
    // kFrameB continues the run at 5, so its end marker lands at 20; the index returns to 0 for
    // the second copy.
    assembler.push(kFrameB);
    EXPECT_TRUE(consumer.frames.empty());
    assembler.push(kFrameB);
    ASSERT_EQ(consumer.frames.size(), 1u);
    EXPECT_EQ(assembler.buffer()[20], kFrameB[15]);  // stale bytes of the dropped run remain
}

TEST(FrameAssembler, CallsTheConsumerOnlyAfterTheLastByte) {
    RecordingConsumer consumer;
    FrameAssembler assembler(CapacityRule::DiscardAt128, consumer);
    // The check runs after each of the first 15 bytes, since only the end marker can trigger
    // onFrame.
    for (std::size_t i = 0; i + 1 < kFrameA.size(); ++i) {
        assembler.push(kFrameA[i]);
        ASSERT_TRUE(consumer.frames.empty()) << "after byte " << i;
    }
    assembler.push(kFrameA.back());
    EXPECT_EQ(consumer.frames.size(), 1u);
}

}  // namespace
}  // namespace fanbench::protocol

namespace fanbench::protocol {
namespace {

TEST(FrameAssembler, SaysHowManyBytesCanCompleteTheFrameUnderWay) {
    RecordingConsumer consumer;
    FrameAssembler assembler(CapacityRule::WrapAt256, consumer);
    EXPECT_EQ(assembler.bytesToNextPossibleFrame(), 1u);  // looking for a start
    const ReportFrame frame = encodeReport({2, 10, 30});
    assembler.push(frame[0]);
    // After one byte, 15 more are needed before an end marker can land at position 15.
    EXPECT_EQ(assembler.bytesToNextPossibleFrame(), 15u);
    assembler.push(std::span(frame.data() + 1, 14));
    EXPECT_EQ(assembler.bytesToNextPossibleFrame(), 1u);  // only the end marker is missing
    assembler.push(frame[15]);
    EXPECT_EQ(consumer.frames.size(), 1u);
    EXPECT_EQ(assembler.bytesToNextPossibleFrame(), 1u);
    for (int i = 0; i < 20; ++i) assembler.push(0x11);  // a run past position 15
    // The index is at 20, past position 15, so only one byte is asked for at a time.
    EXPECT_EQ(assembler.bytesToNextPossibleFrame(), 1u);
}

}  // namespace
}  // namespace fanbench::protocol
