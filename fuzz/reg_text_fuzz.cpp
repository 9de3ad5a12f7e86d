// Registry export text into the parser that loads the simulated hive.
//
// Beyond the sanitizers: a refused text leaves no operations and names a line inside the text; an
// accepted one has operations in file order with lines inside the text, and every value it sets can
// be written again in the file's form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/host/reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::RegTextOp> ops;
    host::RegTextError error;
    const bool ok = host::ParseRegText(text, &ops, &error);
    // Lines are counted by any of the three line ends, so the text has at most size + 1 of them.
    const int maxLine = static_cast<int>(size) + 1;
    if (!ok) {
        fuzz::Check(ops.empty(), "a refused text yields no operations");
        fuzz::Check(error.line >= 0 && error.line <= maxLine, "the error names a line of the text");
        fuzz::Check(!error.ToString().empty(), "the error says what is wrong");
        return 0;
    }
    int previous = 0;
    for (const host::RegTextOp& op : ops) {
        fuzz::Check(op.line >= previous && op.line <= maxLine, "operations come in file order");
        previous = op.line;
        if (op.kind == host::RegTextOp::Kind::SetValue) {
            fuzz::Check(!host::FormatRegValue(op.value, true).empty(), "a value read can be written");
        }
    }
    return 0;
}
