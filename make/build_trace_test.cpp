#include "make/build_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A target written as a drive path, or with a quote or a control character
// in it, stays one JSON string; no job is an empty list.
TEST(TraceEventsJson, EscapesTheNameAndListsEachJobAsACompleteEvent) {
    EXPECT_EQ(trace_events_json({}), "{\"traceEvents\": [\n]}\n");
    std::string json =
        trace_events_json({{"C:\\OUT\\\"A\".O\t", 5, 70, 2, 1}, {"app", 80, 9, 0, 0}});
    EXPECT_EQ(json,
              "{\"traceEvents\": [\n"
              "  {\"name\": \"C:\\\\OUT\\\\\\\"A\\\".O\\u0009\", \"cat\": \"job\", \"ph\": \"X\", "
              "\"ts\": 5, \"dur\": 70, \"pid\": 1, \"tid\": 2, \"args\": {\"exit\": 1}},\n"
              "  {\"name\": \"app\", \"cat\": \"job\", \"ph\": \"X\", \"ts\": 80, \"dur\": 9, "
              "\"pid\": 1, \"tid\": 0, \"args\": {\"exit\": 0}}\n"
              "]}\n");
}

}  // namespace
