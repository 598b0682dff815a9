#include "internal/prompt/render.h"

namespace vantrel::prompt {

int rowsBelowStart(std::string_view text, int width) {
    if (width <= 0) width = 80;
    int rows = 0;
    int column = 0;  // characters on the current row so far
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {  // skip a CSI sequence up to its final byte
            if (i + 1 < text.size() && text[i + 1] == '[') {
                i += 2;
                while (i < text.size() &&
                       (static_cast<unsigned char>(text[i]) < 0x40 || static_cast<unsigned char>(text[i]) > 0x7e)) {
                    ++i;
                }
            }
            continue;
        }
        if (c == '\n') {
            ++rows;
            column = 0;
            continue;
        }
        if (c == '\r' || (c & 0xc0) == 0x80) continue;  // no column of their own
        // The terminal wraps only when a character follows a full row.
        if (column == width) {
            ++rows;
            column = 0;
        }
        ++column;
    }
    return rows;
}

util::Status Renderer::draw(const std::string& frame) {
    std::string out;
    out.reserve(frame.size() + 16 + static_cast<size_t>(rows_) * 8);
    out += look::kLineStart;
    out += look::kEraseLine;
    for (int i = 0; i < rows_; ++i) {
        out += look::kPreviousLine;
        out += look::kEraseLine;
    }
    out += frame;
    rows_ = rowsBelowStart(frame, io_.width());
    atLineStart_ = frame.empty() || frame.back() == '\n';
    return io_.write(out);
}

}  // namespace vantrel::prompt
