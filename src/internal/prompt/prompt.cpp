#include "internal/prompt/prompt.h"

#include <algorithm>
#include <cstdio>

#include "internal/platform/terminal.h"
#include "internal/prompt/render.h"
#include "internal/util/str.h"

namespace vantrel::prompt {
namespace {

// Removes the last UTF-8 character.
void popChar(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xc0) != 0x80) break;
    }
}

std::string questionLine(std::string_view message, std::string_view after) {
    std::string s(look::kQuestionMark);
    s += look::kMessageStyle;
    s += message;
    s += after;
    s += look::kReset;
    return s;
}

// A question that ends without an answer leaves the cursor on a fresh line,
// so whatever is printed next starts at the left edge.
std::unexpected<util::Error> unanswered(Io& io, const Renderer& r, std::string_view text) {
    if (!r.atLineStart()) (void)io.write("\n");
    return util::fail(std::string(text));
}

// Shows the cursor again however the choice ends.
struct CursorShown {
    Io& io;
    ~CursorShown() { (void)io.write(look::kShowCursor); }
};

std::vector<std::string> filterOptions(const std::vector<std::string>& options, const std::string& filter) {
    if (filter.empty()) return options;
    const std::string needle = util::AsciiLower(filter);
    std::vector<std::string> out;
    for (const auto& o : options) {
        if (util::AsciiLower(o).find(needle) != std::string::npos) out.push_back(o);
    }
    return out;
}

std::string selectFrame(std::string_view message, const std::string& filter, const std::vector<std::string>& shown,
                        size_t selected) {
    std::string frame = questionLine(message, filter.empty() ? "" : " " + filter);
    frame += "  ";
    frame += look::kCyan;
    frame += "[Use arrows to move, type to filter]";
    frame += look::kReset;
    frame += "\n";
    // A window of at most kPageSize rows that keeps the selection in view.
    size_t start = 0;
    if (shown.size() > kPageSize) {
        start = selected > kPageSize / 2 ? selected - kPageSize / 2 : 0;
        start = std::min(start, shown.size() - kPageSize);
    }
    const size_t end = std::min(shown.size(), start + kPageSize);
    for (size_t i = start; i < end; ++i) {
        frame += i == selected ? std::string(look::kSelected) + "> " : std::string(look::kDefault) + "  ";
        frame += shown[i];
        frame += look::kReset;
        frame += "\n";
    }
    return frame;
}

}  // namespace

util::Result<std::string> askSelect(Io& io, std::string_view message, const std::vector<std::string>& options,
                                    size_t selected) {
    Renderer r(io);
    if (auto st = io.write(look::kHideCursor); !st) return std::unexpected(st.error());
    CursorShown cursor{io};
    std::string filter;
    if (selected >= options.size()) selected = 0;
    for (;;) {
        const std::vector<std::string> shown = filterOptions(options, filter);
        if (selected >= shown.size()) selected = 0;
        if (auto st = r.draw(selectFrame(message, filter, shown, selected)); !st) return std::unexpected(st.error());

        auto key = io.readKey();
        if (!key) return unanswered(io, r, key.error().message);
        switch (key->kind) {
            case KeyKind::Interrupt: return unanswered(io, r, kInterrupt);
            case KeyKind::EndOfInput: return unanswered(io, r, kEndOfInput);
            case KeyKind::Enter:
                if (shown.empty()) break;
                if (auto st = r.draw(questionLine(message, "") + std::string(look::kCyan) + " " + shown[selected] +
                                     std::string(look::kReset) + "\n");
                    !st) {
                    return std::unexpected(st.error());
                }
                return shown[selected];
            case KeyKind::Up:
                if (!shown.empty()) selected = selected == 0 ? shown.size() - 1 : selected - 1;
                break;
            case KeyKind::Down:
                if (!shown.empty()) selected = (selected + 1) % shown.size();
                break;
            case KeyKind::Backspace:
                popChar(filter);
                selected = 0;
                break;
            case KeyKind::KillLine:
                filter.clear();
                selected = 0;
                break;
            case KeyKind::Char:
                filter += key->text;
                selected = 0;
                break;
            default: break;
        }
    }
}

util::Result<std::string> askInput(Io& io, std::string_view message, bool hidden) {
    Renderer r(io);
    const std::string question = questionLine(message, " ");
    std::string line;
    if (auto st = r.draw(question); !st) return std::unexpected(st.error());
    for (;;) {
        auto key = io.readKey();
        if (!key) return unanswered(io, r, key.error().message);
        bool changed = false;
        switch (key->kind) {
            case KeyKind::Interrupt: return unanswered(io, r, kInterrupt);
            case KeyKind::EndOfInput:
                if (line.empty()) return unanswered(io, r, kEndOfInput);
                break;
            case KeyKind::Enter: {
                std::string done = question;
                if (!hidden) done += std::string(look::kCyan) + line + std::string(look::kReset);
                done += "\n";
                if (auto st = r.draw(done); !st) return std::unexpected(st.error());
                return line;
            }
            case KeyKind::Backspace:
                changed = !line.empty();
                popChar(line);
                break;
            case KeyKind::KillLine:
                changed = !line.empty();
                line.clear();
                break;
            case KeyKind::Char:
                line += key->text;
                changed = true;
                break;
            default: break;
        }
        // Hidden text is never drawn, so there is nothing to redraw.
        if (changed && !hidden) {
            if (auto st = r.draw(question + line); !st) return std::unexpected(st.error());
        }
    }
}

class Session::TerminalIo : public Io {
public:
    explicit TerminalIo(std::unique_ptr<platform::RawTerminal> term) : term_(std::move(term)) {}
    util::Result<Key> readKey() override {
        return prompt::readKey([this](int timeoutMs) { return term_->readByte(timeoutMs); });
    }
    util::Status write(std::string_view text) override { return term_->write(text); }
    int width() override { return term_->width(); }

private:
    std::unique_ptr<platform::RawTerminal> term_;
};

Session::Session(std::unique_ptr<TerminalIo> io) : io_(std::move(io)) {}
Session::~Session() = default;

util::Result<std::unique_ptr<Session>> Session::open() {
    // Whatever the program printed before must appear above the questions.
    std::fflush(stdout);
    auto term = platform::RawTerminal::open();
    if (!term) return std::unexpected(term.error());
    return std::unique_ptr<Session>(new Session(std::make_unique<TerminalIo>(std::move(*term))));
}

util::Result<std::string> Session::Select(std::string_view message, const std::vector<std::string>& options,
                                          size_t selected) {
    return askSelect(*io_, message, options, selected);
}
util::Result<std::string> Session::Input(std::string_view message) { return askInput(*io_, message, false); }
util::Result<std::string> Session::Password(std::string_view message) { return askInput(*io_, message, true); }

}  // namespace vantrel::prompt
