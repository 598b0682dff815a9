/*
 * Drives the terminal prompts without a terminal and compares both the answers and the bytes
 * drawn. ScriptedIo feeds typed bytes through the real key decoder, so a test covers the path from
 * raw byte to key to answer, and it collects all output in one string. The tests go from key
 * decoding to the select list, failed questions, text input and the row counting that redraws
 * depend on. The expected strings hold exact escape sequences, so a change in drawing order or
 * colour shows up here.
 */
#include "internal/prompt/prompt.h"

#include <gtest/gtest.h>

#include <deque>

#include "internal/prompt/keys.h"
#include "internal/prompt/render.h"

namespace vantrel::prompt {
namespace {

// A terminal that plays back typed bytes and records everything drawn.
class ScriptedIo : public Io {
public:
    explicit ScriptedIo(std::string typed, int width = 80) : typed_(typed.begin(), typed.end()), width_(width) {}

    util::Result<Key> readKey() override {
        // The qualified name is needed because this member hides the free function. The decoder
        // asks for one byte at a time and may ask several times for one key.
        return prompt::readKey([this](int timeoutMs) -> util::Result<std::optional<unsigned char>> {
            if (typed_.empty()) {
                // A read with a time limit reports "nothing came", which lets a lone escape byte
                // be told from the start of an arrow sequence. A read without a limit fails
                // instead, so a script that is too short ends the prompt rather than hanging the
                // test.
                if (timeoutMs >= 0) return std::optional<unsigned char>{};
                return util::fail("EOF");
            }
            // Bytes from 0x80 up may be negative as char; the decoder expects 0 to 255.
            unsigned char c = static_cast<unsigned char>(typed_.front());
            typed_.pop_front();
            return std::optional<unsigned char>{c};
        });
    }
    util::Status write(std::string_view text) override {
        out += text;
        return {};
    }
    int width() override { return width_; }

    std::string out;

private:
    std::deque<char> typed_;
    int width_;
};

// The order matters to the cases below: "web" starts highlighted and "app" is last. The filter "p"
// leaves "mp" and "app", while "ap" leaves "app" alone.
const std::vector<std::string> kTypes = {"web", "mp", "app"};
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";

TEST(PromptKeys, DecodesBytes) {
    struct Case {
        std::string bytes;
        KeyKind kind;
        std::string text;
    };
    // Besides the plain arrows, the decoder takes the ESC O form, Ctrl-P and Ctrl-N, Tab as Down,
    // and arrows with modifier parameters. Unknown sequences and control bytes become Other, not
    // text.
    const Case cases[] = {
        {"a", KeyKind::Char, "a"},
        {"\xc3\xa9", KeyKind::Char, "\xc3\xa9"},
        {"\xe2\x82\xac", KeyKind::Char, "\xe2\x82\xac"},
        {"\r", KeyKind::Enter, ""},
        {"\n", KeyKind::Enter, ""},
        {"\x7f", KeyKind::Backspace, ""},
        {"\b", KeyKind::Backspace, ""},
        {"\x03", KeyKind::Interrupt, ""},
        {"\x04", KeyKind::EndOfInput, ""},
        {"\x15", KeyKind::KillLine, ""},
        {"\x1b[A", KeyKind::Up, ""},
        {"\x1bOB", KeyKind::Down, ""},
        {"\x10", KeyKind::Up, ""},
        {"\x0e", KeyKind::Down, ""},
        {"\t", KeyKind::Down, ""},
        {"\x1b[1;5C", KeyKind::Right, ""},
        {"\x1b[3~", KeyKind::Other, ""},
        {"\x1b", KeyKind::Escape, ""},
        {"\x01", KeyKind::Other, ""},
    };
    for (const auto& c : cases) {
        ScriptedIo io(c.bytes);
        auto k = io.readKey();
        ASSERT_TRUE(k) << c.bytes;
        EXPECT_EQ(k->kind, c.kind) << "bytes: " << c.bytes;
        EXPECT_EQ(k->text, c.text);
        // The queue must now be empty. A decoder that stopped early in a sequence would leave its
        // tail to be taken as typed text.
        EXPECT_FALSE(io.readKey()) << "bytes left over after: " << c.bytes;
    }
}

TEST(PromptSelect, MovesFiltersAndTakes) {
    struct Case {
        std::string typed;
        std::string want;
    };
    // For "p" and Down, the filter leaves "mp" and "app" and the highlight moves to "app". For
    // "zz", nothing matches, the first Enter does nothing, two backspaces bring the full list back
    // and the second Enter takes "web". In the last case the highlighted "mp" is filtered away, so
    // the highlight must land on "web".
    const Case cases[] = {
        {"\r", "web"},
        {std::string(kDown) + "\r", "mp"},
        {std::string(kUp) + "\r", "app"},  // wraps upwards
        {std::string(kDown) + kDown + kDown + "\r", "web"},
        {"\x0e\x0e\x10\r", "mp"},
        {"A\r", "app"},  // filters ignore case
        {std::string("p") + kDown + "\r", "app"},
        {"zz\r\x7f\x7f\r", "web"},  // Enter with nothing to take is ignored
        {std::string(kDown) + "w\r", "web"},
    };
    for (const auto& c : cases) {
        ScriptedIo io(c.typed);
        auto got = askSelect(io, "Product type:", kTypes);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.want);
    }
}

TEST(PromptSelect, Drawing) {
    ScriptedIo io(std::string(kDown) + "\r");
    ASSERT_TRUE(askSelect(io, "Product type:", kTypes));
    const std::string first =
        "\x1b[1;92m? \x1b[0m\x1b[1;99mProduct type:\x1b[0m  \x1b[36m[Use arrows to move, type to filter]\x1b[0m\n"
        "\x1b[1;36m> web\x1b[0m\n"
        "\x1b[39m  mp\x1b[0m\n"
        "\x1b[39m  app\x1b[0m\n";
    const std::string second =
        "\x1b[1;92m? \x1b[0m\x1b[1;99mProduct type:\x1b[0m  \x1b[36m[Use arrows to move, type to filter]\x1b[0m\n"
        "\x1b[39m  web\x1b[0m\n"
        "\x1b[1;36m> mp\x1b[0m\n"
        "\x1b[39m  app\x1b[0m\n";
    // A frame is four lines that each end in a newline, so the cursor rests on the row below them:
    // clear that row, then climb and clear four times.
    const std::string erase4 =
        "\x1b[1G\x1b[2K" + std::string("\x1b[1F\x1b[2K\x1b[1F\x1b[2K\x1b[1F\x1b[2K\x1b[1F\x1b[2K");
    const std::string answer = "\x1b[1;92m? \x1b[0m\x1b[1;99mProduct type:\x1b[0m\x1b[36m mp\x1b[0m\n";
    // The cursor is hidden before the first frame and shown again after the answer, which replaces
    // the list.
    EXPECT_EQ(io.out, "\x1b[?25l\x1b[1G\x1b[2K" + first + erase4 + second + erase4 + answer + "\x1b[?25h");
}

TEST(PromptSelect, FilterIsShownOnTheQuestionLine) {
    ScriptedIo io("Ap\r");
    ASSERT_EQ(askSelect(io, "Q:", kTypes).value(), "app");
    // The filter is shown as typed, capital included, although matching ignores case.
    EXPECT_NE(io.out.find("Q: Ap\x1b[0m  \x1b[36m[Use arrows"), std::string::npos);
    // The erase sequence follows the "app" line directly, so no other option is listed after it.
    EXPECT_NE(io.out.find("\x1b[1;36m> app\x1b[0m\n\x1b[1G"), std::string::npos);
}

TEST(PromptSelect, LongListsArePaged) {
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("o" + std::to_string(i));
    ScriptedIo io(std::string(kUp) + "\r");
    ASSERT_EQ(askSelect(io, "Q:", many).value(), "o11");
    // Up wraps from o0 to o11. The hint appears in list frames but not in the answer line, so its
    // last occurrence marks the final list, which runs from o5 to o11.
    const std::string lastFrame = io.out.substr(io.out.rfind("[Use arrows"));
    EXPECT_EQ(lastFrame.find("o4\x1b"), std::string::npos);
    EXPECT_NE(lastFrame.find("o5\x1b"), std::string::npos);
    EXPECT_NE(lastFrame.find("> o11"), std::string::npos);
}

TEST(PromptQuestions, UnansweredQuestionsFail) {
    struct Case {
        std::string typed;
        int kind;  // 0 select, 1 input, 2 hidden input
        std::string error;
    };
    // "EOF" is reached in two ways: by the Ctrl-D key and by input that runs out. Text typed
    // before either an interrupt or the end is dropped, not returned as an answer.
    const Case cases[] = {
        {"\x03", 0, "interrupt"},   {std::string(kDown) + "\x03", 0, "interrupt"},
        {"\x04", 0, "EOF"},         {"", 0, "EOF"},
        {"ab\x03", 1, "interrupt"}, {"\x04", 1, "EOF"},
        {"ab", 1, "EOF"},           {"se\x03", 2, "interrupt"},
        {"\x04", 2, "EOF"},
    };
    for (const auto& c : cases) {
        ScriptedIo io(c.typed);
        auto got = c.kind == 0 ? askSelect(io, "Q:", kTypes) : askInput(io, "Q:", c.kind == 2);
        ASSERT_FALSE(got) << c.typed;
        EXPECT_EQ(got.error().message, c.error) << c.typed;
        if (c.kind == 0) {
            EXPECT_TRUE(io.out.ends_with("\x1b[?25h")) << "cursor left hidden";
        } else {
            EXPECT_TRUE(io.out.ends_with("\n")) << "error would start mid-line";
        }
    }
}

TEST(PromptInput, EditsAndShowsTheAnswer) {
    // Traced: "ab" less one is "a", then "c" and é are added, and one backspace removes both bytes
    // of é. After "d", Ctrl-D is ignored because there is text, and so is Left, giving "acd". The
    // literal is split because a hex escape would swallow a following "c" or "d".
    ScriptedIo io(
        "ab\x7f"
        "c\xc3\xa9\x7f"
        "d\x04\x1b[D\r");
    auto got = askInput(io, "CLI upload address:");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "acd");
    const std::string question = "\x1b[1;92m? \x1b[0m\x1b[1;99mCLI upload address: \x1b[0m";
    EXPECT_TRUE(io.out.starts_with("\x1b[1G\x1b[2K" + question));
    EXPECT_TRUE(io.out.ends_with("\x1b[1G\x1b[2K" + question + "\x1b[36macd\x1b[0m\n"));

    // Ctrl-U drops the whole "abc".
    ScriptedIo killed("abc\x15xy\r");
    EXPECT_EQ(askInput(killed, "Q:").value(), "xy");
    // Enter on an empty line is a valid, empty answer.
    ScriptedIo empty("\r");
    EXPECT_EQ(askInput(empty, "Q:").value(), "");
}

TEST(PromptInput, HiddenTextIsNeverWritten) {
    ScriptedIo io("Z9q\x7fX\r");
    auto got = askInput(io, "Access token:", true);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "Z9X");
    // Not the text, not a mask, not even a redraw while typing.
    const std::string question = "\x1b[1;92m? \x1b[0m\x1b[1;99mAccess token: \x1b[0m";
    // The question is drawn once at the start and once after Enter. Backspace still edits the
    // hidden text, turning "Z9q" and "X" into "Z9X".
    EXPECT_EQ(io.out, "\x1b[1G\x1b[2K" + question + "\x1b[1G\x1b[2K" + question + "\n");
}

TEST(PromptRender, RowsBelowStart) {
    const std::pair<std::string, int> cases[] = {
        {"", 0},
        {"abc", 0},
        {"abc\n", 1},
        {"a\nb\nc", 2},
        {std::string(10, 'x'), 0},  // a full row keeps the cursor on it
        {std::string(11, 'x'), 1},
        {std::string(10, 'x') + "\n", 1},
        {"\x1b[1;92m" + std::string(10, 'x') + "\x1b[0m", 0},
        {std::string(10, 'x') + "\n" + std::string(25, 'y'), 3},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 0},
    };
    // At 10 columns, ten x, a newline and 25 y give 3: one row for the newline and two for the
    // wraps. Colour sequences take no columns, and é counts as one although it is two bytes.
    for (const auto& [text, rows] : cases) EXPECT_EQ(rowsBelowStart(text, 10), rows) << text;
}

TEST(PromptRender, WrappedInputIsErasedWhole) {
    ScriptedIo io("abcdefghijklmnop\r", 20);
    ASSERT_TRUE(askInput(io, "Question:"));
    // "? Question: " is 12 columns, so the line wraps after 8 typed characters;
    // the final frame must climb one row before drawing.
    const std::string tail = io.out.substr(io.out.rfind("\x1b[1G"));
    // Question and text take 28 columns of a 20-column terminal, so the redraw clears the current
    // row, climbs one and clears that too. Without the climb, the first row would stay on screen
    // above the answer.
    EXPECT_TRUE(io.out.find("\x1b[1G\x1b[2K\x1b[1F\x1b[2K\x1b[1;92m") != std::string::npos);
    EXPECT_TRUE(tail.ends_with("abcdefghijklmnop\x1b[0m\n"));
}

}  // namespace
}  // namespace vantrel::prompt
