/*
 * Checks how command handlers get typed arguments out of a call's payload, and the exact error
 * text when a value is missing, of the wrong type or out of range. A table of fake commands reads
 * its arguments through Call and echoes what it read as JSON, so one comparison of the Answer
 * covers the value as well as the failure. Most cases are rows run through dispatch_command by a
 * parameterized suite. A separate test starts from body text, because integers too long for 64
 * bits must carry their digits beside the parsed value. The last test pins format_float, whose
 * notation matches the floating-point numbers in the error texts.
 */
#include "base/json_text.h"
#include "commands/command.h"
#include "recorded_call.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fake {

// A record plugged in the way feature records are: read_arg found by lookup
// in the record's own namespace.
struct Reminder {
    std::string id;
    // The 0 is only a starting value. A record without at_ms does not keep it but fails with
    // "missing field `at_ms`".
    uint64_t at_ms = 0;
    // Being optional is what lets the key be absent or null: both leave it empty and the record is
    // still read.
    std::optional<std::string> note;
};

// The pointer parameter has no name because only its type matters: it selects the overload for
// Reminder, as C++ cannot overload on the return type alone. It also puts namespace fake within
// reach of argument-dependent lookup.
tl::expected<Reminder, std::string> read_arg(const cmd::Json& value, Reminder*)
{
    // This name ends up in the error for an element that is no object: the number 3 gives "invalid
    // type: integer `3`, expected struct Reminder".
    cmd::RecordReader reader(value, "Reminder");
    Reminder reminder;
    reader.field("id", reminder.id);
    reader.field("at_ms", reminder.at_ms);
    reader.field("note", reminder.note);
    // The verdict comes out here, after the three fields have been offered to the reader. A type
    // error wins over a missing field, even one asked for earlier: {"at_ms":"soon"} lacks id, yet
    // the text reported is about "soon".
    return reader.finish(std::move(reminder));
}

} // namespace fake

namespace cmd {
namespace {

using testing::Answer;
using testing::failed;
using testing::invalid_args;
using testing::ok;
using testing::RecordedCall;

// Declares the variable in the handler's own scope and leaves the handler with the error when
// reading failed. It expands to several statements, so it cannot be the body of an if without
// braces. The argument is variadic because the preprocessor splits at the comma in
// std::pair<uint32_t, std::string>. The variable holds the result wrapper, so handlers write *ms
// for the value, and for an optional argument *id is still a std::optional.
#define TRY_ARG(variable, ...)                                                                                                             \
    auto variable = (__VA_ARGS__);                                                                                                         \
    if (!variable)                                                                                                                         \
    return host::error(variable.error())

// An empty optional becomes JSON null, so in the answers an absent key and a null one look the
// same.
template<class T> Json echo(const std::optional<T>& value)
{
    return value ? Json(*value) : Json();
}

// Fake commands with the parameter types of the real ones; each answers what it read.
const CommandTable& fake_commands()
{
    // Built by the lambda on the first call and kept for the rest of the process, so the returned
    // reference stays valid. The handlers capture nothing and keep no state between cases.
    static const CommandTable table = [] {
        CommandTable commands;
        commands.add("preview_alarm_sound", RunMode::Inline, [](Call& call) -> JsonResult {
            TRY_ARG(sound, call.required<std::string>("sound"));
            return *sound;
        });
        // The order of the four reads is part of what is tested, since TRY_ARG returns at the
        // first failure. With {"ms":1,"label":5} the error names label, although notify is missing
        // as well.
        commands.add("start_timer", RunMode::Sync, [](Call& call) -> JsonResult {
            TRY_ARG(ms, call.required<uint64_t>("ms"));
            TRY_ARG(label, call.required<std::string>("label"));
            TRY_ARG(notify, call.required<bool>("notify"));
            // The key is matched exactly as written here. A payload with mute_reason instead is
            // taken as having an unknown key, and the answer shows muteReason as null.
            TRY_ARG(mute_reason, call.optional<std::string>("muteReason"));
            return Json { { "ms", *ms }, { "label", *label }, { "notify", *notify }, { "muteReason", echo(*mute_reason) } };
        });
        commands.add("set_unread_notifications", RunMode::Inline, [](Call& call) -> JsonResult {
            TRY_ARG(count, call.required<uint32_t>("count"));
            return *count;
        });
        commands.add("cancel_timer", RunMode::Inline, [](Call& call) -> JsonResult {
            // With an optional argument as its only one, this command separates two kinds of
            // payload: an array or a string has no keys and gives null, while a bytes payload or a
            // malformed body fails even this optional read.
            TRY_ARG(id, call.optional<uint64_t>("id"));
            return echo(*id);
        });
        commands.add("set_scheduled_reminders", RunMode::Inline, [](Call& call) -> JsonResult {
            // One bad element fails the whole argument. The error is filed under the key items and
            // carries the element's own detail, without its index.
            TRY_ARG(items, call.required<std::vector<fake::Reminder>>("items"));
            // Starting from an explicit array matters for empty input: the answer to "items":[]
            // has to be [], where a default Json would stay null.
            Json answer = Json::array();
            for (const auto& item : *items)
                answer.push_back({ item.id, item.at_ms, echo(item.note) });
            return answer;
        });
        // All five arguments are optional so that a case can send just the number it is about. The
        // keys left out come back as null.
        commands.add("read_numbers", RunMode::Sync, [](Call& call) -> JsonResult {
            TRY_ARG(u16, call.optional<uint16_t>("u16"));
            TRY_ARG(u64, call.optional<uint64_t>("u64"));
            TRY_ARG(i64, call.optional<int64_t>("i64"));
            // Usize is a type of its own, which gives its errors the wording "expected usize"
            // instead of "expected u64".
            TRY_ARG(usize, call.optional<Usize>("usize"));
            TRY_ARG(f64, call.optional<double>("f64"));
            // Here usize holds an optional inside the result, so *usize tests for presence and
            // (*usize)->value takes the number out of the wrapper. The other four go through echo.
            return Json { { "u16", echo(*u16) }, { "u64", echo(*u64) }, { "i64", echo(*i64) },
                { "usize", *usize ? Json((*usize)->value) : Json() }, { "f64", echo(*f64) } };
        });
        // Covers a sequence, a pair, an opaque value and a boolean. The pair must be a JSON array
        // of exactly two elements: [7] fails with "invalid length 1, expected a tuple of size 2",
        // and a map with the keys "0" and "1" is refused too.
        commands.add("read_shapes", RunMode::Sync, [](Call& call) -> JsonResult {
            TRY_ARG(names, call.optional<std::vector<std::string>>("names"));
            TRY_ARG(pair, call.optional<std::pair<uint32_t, std::string>>("pair"));
            // Read as plain Json, the value comes back as it was sent, including NUL characters in
            // its keys and strings, which a std::string argument refuses.
            TRY_ARG(any, call.optional<Json>("any"));
            TRY_ARG(on, call.optional<bool>("on"));
            return Json { { "names", echo(*names) }, { "pair", *pair ? Json { (*pair)->first, (*pair)->second } : Json() },
                { "any", echo(*any) }, { "on", echo(*on) } };
        });
        commands.add("require_boolean", RunMode::Sync, [](Call& call) -> JsonResult {
            TRY_ARG(on, call.required<bool>("on"));
            return *on;
        });
        commands.add("send_text", RunMode::Sync, [](Call& call) -> JsonResult {
            TRY_ARG(text, call.required<base::Content>("text"));
            // The answer leaves items out, but reading it is what makes a NUL inside it fail the
            // command.
            TRY_ARG(items, call.required<base::PlainJson>("items"));
            return text->value;
        });
        // Asks for no argument, so a bytes payload or a malformed body goes unnoticed and the
        // answer is null. The payload is judged when an argument is read, not when the command is
        // dispatched.
        commands.add("no_arguments", RunMode::Sync, [](Call&) -> JsonResult { return nullptr; });
        return commands;
    }();
    return table;
}

// One row of the suite: a payload sent to a fake command and the complete answer expected back, be
// it a value or an error.
struct ArgCase {
    // Also becomes the test's name once characters other than letters and digits turn into
    // underscores. Two rows must therefore differ in more than punctuation, as GoogleTest requires
    // unique names.
    std::string what;
    std::string command;
    // Holds parsed JSON, raw bytes or the error text of a body that did not parse. In the last
    // case that text is reported word for word as the argument's error.
    host::Payload payload;
    Answer expected;
};

// Writing payloads as JSON text keeps the spelling that some rows depend on: 2.0 and 3e2 stay
// floating point, where an integer literal would not.
Json parsed(const char* text)
{
    return Json::parse(text);
}

// To add a row, pick a command from fake_commands that reads the type in question and give the
// whole expected answer, because the comparison is on the exact text.
std::vector<ArgCase> arg_cases()
{
    // The error texts follow one split. A value of the right kind but outside the range is an
    // "invalid value": for u32, 4294967295 passes while 4294967296 and -1 fail this way. A value
    // of another kind is an "invalid type": 1.5, "3" and true, and also 2.0, since a whole float
    // is not taken as an integer. For f64 it works the other way round, and the integer 5 is read
    // as 5.0.
    return {
        // Required and optional keys.
        { "required key missing", "preview_alarm_sound", Json::object(),
            failed(invalid_args("sound", "preview_alarm_sound", "command preview_alarm_sound missing required key sound")) },
        { "optional key absent", "start_timer", parsed(R"({"ms":90000,"label":"té","notify":true})"),
            ok(parsed(R"({"ms":90000,"label":"té","notify":true,"muteReason":null})")) },
        { "optional key null", "start_timer", parsed(R"({"ms":1,"label":"","notify":false,"muteReason":null})"),
            ok(parsed(R"({"ms":1,"label":"","notify":false,"muteReason":null})")) },
        { "optional key set", "start_timer", parsed(R"({"ms":1,"label":"","notify":false,"muteReason":"juego"})"),
            ok(parsed(R"({"ms":1,"label":"","notify":false,"muteReason":"juego"})")) },
        { "optional key of the wrong type", "start_timer", parsed(R"({"ms":1,"label":"","notify":false,"muteReason":5})"),
            failed(invalid_args("muteReason", "start_timer", "invalid type: integer `5`, expected a string")) },
        { "snake_case key is not the optional key", "start_timer", parsed(R"({"ms":1,"label":"","notify":false,"mute_reason":"juego"})"),
            ok(parsed(R"({"ms":1,"label":"","notify":false,"muteReason":null})")) },
        { "snake_case key is not the required key", "start_timer", parsed(R"({"MS":1,"label":"","notify":false})"),
            failed(invalid_args("ms", "start_timer", "command start_timer missing required key ms")) },
        { "unknown keys are ignored", "cancel_timer", parsed(R"({"id":7,"extra":[1,2]})"), ok(7) },
        { "only the first wrong argument is reported", "start_timer", parsed(R"({"ms":"x","label":5,"notify":1})"),
            failed(invalid_args("ms", "start_timer", "invalid type: string \"x\", expected u64")) },
        { "arguments are read in declaration order", "start_timer", parsed(R"({"ms":1,"label":5})"),
            failed(invalid_args("label", "start_timer", "invalid type: integer `5`, expected a string")) },

        // Payloads that are not an object have no keys.
        { "array payload: required missing", "preview_alarm_sound", parsed("[\"sound\"]"),
            failed(invalid_args("sound", "preview_alarm_sound", "command preview_alarm_sound missing required key sound")) },
        { "null payload: required missing", "preview_alarm_sound", Json(nullptr),
            failed(invalid_args("sound", "preview_alarm_sound", "command preview_alarm_sound missing required key sound")) },
        { "array payload: optional nothing", "cancel_timer", parsed("[1]"), ok(nullptr) },
        { "string payload: optional nothing", "cancel_timer", Json("id"), ok(nullptr) },

        // Bytes and unparsable bodies fail the first argument read, optional ones too.
        { "bytes payload, required key", "preview_alarm_sound", host::Bytes { 1, 2, 3 },
            failed(invalid_args("sound", "preview_alarm_sound",
                "command preview_alarm_sound expected a value for key sound but the IPC call used a bytes payload")) },
        { "bytes payload, optional key", "cancel_timer", host::Bytes {},
            failed(invalid_args(
                "id", "cancel_timer", "command cancel_timer expected a value for key id but the IPC call used a bytes payload")) },
        { "bytes payload, no arguments", "no_arguments", host::Bytes { 0xff }, ok(nullptr) },
        { "malformed body, first argument", "cancel_timer", host::MalformedJson { "expected value at line 1 column 2" },
            failed(invalid_args("id", "cancel_timer", "expected value at line 1 column 2")) },
        { "malformed body, no arguments", "no_arguments", host::MalformedJson { "EOF while parsing" }, ok(nullptr) },

        // Unsigned ranges and floating-point numbers for integers.
        { "u32 negative", "set_unread_notifications", parsed(R"({"count":-1})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid value: integer `-1`, expected u32")) },
        { "u32 fraction", "set_unread_notifications", parsed(R"({"count":1.5})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid type: floating point `1.5`, expected u32")) },
        { "u32 whole float", "set_unread_notifications", parsed(R"({"count":2.0})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid type: floating point `2.0`, expected u32")) },
        { "u32 exponent", "set_unread_notifications", parsed(R"({"count":3e2})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid type: floating point `300.0`, expected u32")) },
        { "u32 above its maximum", "set_unread_notifications", parsed(R"({"count":4294967296})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid value: integer `4294967296`, expected u32")) },
        { "u32 maximum", "set_unread_notifications", parsed(R"({"count":4294967295})"), ok(4294967295u) },
        { "u32 numeric string", "set_unread_notifications", parsed(R"({"count":"3"})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid type: string \"3\", expected u32")) },
        { "u32 boolean", "set_unread_notifications", parsed(R"({"count":true})"),
            failed(invalid_args("count", "set_unread_notifications", "invalid type: boolean `true`, expected u32")) },
        { "u64 negative", "cancel_timer", parsed(R"({"id":-1})"),
            failed(invalid_args("id", "cancel_timer", "invalid value: integer `-1`, expected u64")) },
        { "u16 above its maximum", "read_numbers", parsed(R"({"u16":65536})"),
            failed(invalid_args("u16", "read_numbers", "invalid value: integer `65536`, expected u16")) },
        { "i64 above its maximum", "read_numbers", parsed(R"({"i64":9223372036854775808})"),
            failed(invalid_args("i64", "read_numbers", "invalid value: integer `9223372036854775808`, expected i64")) },
        { "usize wording", "read_numbers", parsed(R"({"usize":{}})"),
            failed(invalid_args("usize", "read_numbers", "invalid type: map, expected usize")) },
        { "f64 wording", "read_numbers", parsed(R"({"f64":"1"})"),
            failed(invalid_args("f64", "read_numbers", "invalid type: string \"1\", expected f64")) },
        { "extremes of every number type", "read_numbers",
            parsed(R"({"u16":65535,"u64":18446744073709551615,"i64":-9223372036854775808,"usize":0,"f64":5})"),
            ok(parsed(R"({"u16":65535,"u64":18446744073709551615,"i64":-9223372036854775808,"usize":0,"f64":5.0})")) },

        // Booleans, strings and the shapes.
        { "boolean given 1", "require_boolean", parsed(R"({"on":1})"),
            failed(invalid_args("on", "require_boolean", "invalid type: integer `1`, expected a boolean")) },
        { "required boolean given null", "require_boolean", parsed(R"({"on":null})"),
            failed(invalid_args("on", "require_boolean", "invalid type: null, expected a boolean")) },
        { "boolean given a text", "require_boolean", parsed(R"({"on":"true"})"),
            failed(invalid_args("on", "require_boolean", "invalid type: string \"true\", expected a boolean")) },
        { "string shown with its escapes", "require_boolean", parsed(R"({"on":"a\"b\n\u00e9"})"),
            failed(invalid_args("on", "require_boolean", "invalid type: string \"a\\\"b\\né\", expected a boolean")) },
        { "array given for a boolean", "require_boolean", parsed(R"({"on":[]})"),
            failed(invalid_args("on", "require_boolean", "invalid type: sequence, expected a boolean")) },
        { "shapes read", "read_shapes", parsed(R"({"names":["a","b"],"pair":[7,"x"],"any":{"k":[null]}})"),
            ok(parsed(R"({"names":["a","b"],"pair":[7,"x"],"any":{"k":[null]},"on":null})")) },
        { "failing element gives its own detail", "read_shapes", parsed(R"({"names":["a",3]})"),
            failed(invalid_args("names", "read_shapes", "invalid type: integer `3`, expected a string")) },
        { "map for a sequence", "read_shapes", parsed(R"({"names":{}})"),
            failed(invalid_args("names", "read_shapes", "invalid type: map, expected a sequence")) },
        { "pair too short", "read_shapes", parsed(R"({"pair":[7]})"),
            failed(invalid_args("pair", "read_shapes", "invalid length 1, expected a tuple of size 2")) },
        { "pair element of the wrong type", "read_shapes", parsed(R"({"pair":[-7,"x"]})"),
            failed(invalid_args("pair", "read_shapes", "invalid value: integer `-7`, expected u32")) },
        { "map for a pair", "read_shapes", parsed(R"({"pair":{"0":7,"1":"x"}})"),
            failed(invalid_args("pair", "read_shapes", "invalid type: map, expected a tuple of size 2")) },

        // Records.
        { "records read, optional field absent or null", "set_scheduled_reminders",
            parsed(
                R"({"items":[{"id":"a","at_ms":5,"title":"ignored"},{"id":"b","at_ms":6,"note":null},{"id":"c","at_ms":7,"note":"n"}]})"),
            ok(parsed(R"([["a",5,null],["b",6,null],["c",7,"n"]])")) },
        { "record field missing", "set_scheduled_reminders", parsed(R"({"items":[{"id":"a"}]})"),
            failed(invalid_args("items", "set_scheduled_reminders", "missing field `at_ms`")) },
        { "record field of the wrong type wins over a missing one", "set_scheduled_reminders", parsed(R"({"items":[{"at_ms":"soon"}]})"),
            failed(invalid_args("items", "set_scheduled_reminders", "invalid type: string \"soon\", expected u64")) },
        { "record that is not an object", "set_scheduled_reminders", parsed(R"({"items":[{"id":"a","at_ms":1},3]})"),
            failed(invalid_args("items", "set_scheduled_reminders", "invalid type: integer `3`, expected struct Reminder")) },
        { "empty sequence of records", "set_scheduled_reminders", parsed(R"({"items":[]})"), ok(Json::array()) },

        // A NUL ends a text for the system: refused in every typed text, and
        // kept in an opaque value and in content.
        { "NUL in a text", "preview_alarm_sound", parsed(R"({"sound":"bell\u0000../x"})"),
            failed(invalid_args(
                "sound", "preview_alarm_sound", "invalid value: string \"bell\\0../x\", expected a string without NUL characters")) },
        { "NUL in an optional text", "start_timer", parsed(R"({"ms":1,"label":"","notify":false,"muteReason":"\u0000"})"),
            failed(invalid_args("muteReason", "start_timer", "invalid value: string \"\\0\", expected a string without NUL characters")) },
        { "NUL in an element", "read_shapes", parsed(R"({"names":["a","b\u0000"]})"),
            failed(invalid_args("names", "read_shapes", "invalid value: string \"b\\0\", expected a string without NUL characters")) },
        { "NUL in a pair", "read_shapes", parsed(R"({"pair":[7,"x\u0000y"]})"),
            failed(invalid_args("pair", "read_shapes", "invalid value: string \"x\\0y\", expected a string without NUL characters")) },
        { "NUL in a record field", "set_scheduled_reminders", parsed(R"({"items":[{"id":"a","at_ms":1,"note":"n\u0000"}]})"),
            failed(invalid_args(
                "items", "set_scheduled_reminders", "invalid value: string \"n\\0\", expected a string without NUL characters")) },
        { "NUL in a record's unread key", "set_scheduled_reminders", parsed(R"({"items":[{"id":"a","at_ms":1,"x\u0000":1}]})"),
            failed(invalid_args(
                "items", "set_scheduled_reminders", "invalid value: string \"x\\0\", expected a string without NUL characters")) },
        { "NUL in an opaque value", "read_shapes", parsed(R"({"any":{"k\u0000":"v\u0000"}})"),
            ok(parsed(R"({"names":null,"pair":null,"any":{"k\u0000":"v\u0000"},"on":null})")) },
        { "NUL in content", "send_text", parsed(R"({"text":"a\u0000b","items":[{"id":"x"}]})"), ok(parsed(R"("a\u0000b")")) },
        { "NUL in a plain value", "send_text", parsed(R"({"text":"","items":[{"id":"x\u0000"}]})"),
            failed(invalid_args("items", "send_text", "invalid value: string \"x\\0\", expected a string without NUL characters")) },
    };
}

class ArgumentReading : public ::testing::TestWithParam<ArgCase> { };

// Both run modes in the fake table, Inline and Sync, have to answer before dispatch_command
// returns, so nothing here waits.
TEST_P(ArgumentReading, answers_value_or_argument_error)
{
    const auto& test = GetParam();
    RecordedCall call(test.command, test.payload);
    // True is expected for the failing rows too: a bad argument still counts as a dispatched
    // command, and its error arrives through the answer.
    ASSERT_TRUE(dispatch_command(fake_commands(), call.message));
    // Has to be a fatal check, because the comparison below dereferences the optional behind the
    // pointer.
    ASSERT_TRUE(call.answer->has_value()) << "not answered before the dispatcher returned";
    EXPECT_EQ(**call.answer, test.expected);
    // Guards against a handler path that answers twice, which comparing the answer alone would not
    // show.
    EXPECT_EQ(*call.answers, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentReading, ::testing::ValuesIn(arg_cases()), [](const ::testing::TestParamInfo<ArgCase>& param_info) {
        std::string name;
        // For example "u32 above its maximum" becomes u32_above_its_maximum. The cast is needed
        // because std::isalnum is undefined for negative values, which a plain char can have.
        for (char character : param_info.param.what)
            name += std::isalnum(static_cast<unsigned char>(character)) ? character : '_';
        return name;
    });

// Integers of the page's text that no 64-bit type holds reach the readers as
// doubles; the texts name them by the digits the page sent.
TEST(LongIntegerArguments, are_out_of_every_integer_range_and_named_by_their_digits)
{
    struct Case {
        std::string what;
        std::string command;
        // Kept as text, not as Json, because the digits are lost once the number has become a
        // double.
        std::string body;
        Answer expected;
    };
    // Builds the error for an integer outside the range of its type. The digits are passed as
    // text, so the message can name a number that no integer variable here could hold.
    auto out_of_range = [](const char* key, const char* command, const char* digits, const char* type) {
        return failed(invalid_args(key, command, fmt::format("invalid value: integer `{}`, expected {}", digits, type)));
    };
    // Doubles just above 2^64 lie 4096 apart, so 18446744073709551616 and 18446744073709551617
    // parse to the same value, and only the digits kept from the text can tell them apart. In the
    // row with two members named u64, both round to that double as well, and the error must show
    // the digits of the last one. With an exponent or a fraction the number is a float and fails
    // on its type, not its range.
    const std::vector<Case> cases = {
        { "u64 one above its maximum", "read_numbers", R"({"u64":18446744073709551616})",
            out_of_range("u64", "read_numbers", "18446744073709551616", "u64") },
        { "digits the double rounds away", "read_numbers", R"({"u64":18446744073709551617})",
            out_of_range("u64", "read_numbers", "18446744073709551617", "u64") },
        { "i64 below its minimum", "read_numbers", R"({"i64":-9223372036854775809})",
            out_of_range("i64", "read_numbers", "-9223372036854775809", "i64") },
        { "u16 far below its minimum", "read_numbers", R"({"u16":-99999999999999999999999})",
            out_of_range("u16", "read_numbers", "-99999999999999999999999", "u16") },
        { "u32", "set_unread_notifications", R"({"count":123456789012345678901234567890})",
            out_of_range("count", "set_unread_notifications", "123456789012345678901234567890", "u32") },
        { "usize", "read_numbers", R"({"usize":18446744073709551616})",
            out_of_range("usize", "read_numbers", "18446744073709551616", "usize") },
        { "record field", "set_scheduled_reminders", R"({"items":[{"id":"a","at_ms":1},{"id":"b","at_ms":18446744073709551616}]})",
            out_of_range("items", "set_scheduled_reminders", "18446744073709551616", "u64") },
        { "pair element", "read_shapes", R"({"pair":[36893488147419103232,"x"]})",
            out_of_range("pair", "read_shapes", "36893488147419103232", "u32") },
        { "the last of two members of one name", "read_numbers", R"({"u64":18446744073709551617,"u64":18446744073709551618})",
            out_of_range("u64", "read_numbers", "18446744073709551618", "u64") },
        { "wrong type named by its digits", "require_boolean", R"({"on":18446744073709551616})",
            failed(invalid_args("on", "require_boolean", "invalid type: integer `18446744073709551616`, expected a boolean")) },
        // A float stays a float, however large; and f64 takes any number.
        { "exponent form", "read_numbers", R"({"u64":1e20})",
            failed(invalid_args("u64", "read_numbers", "invalid type: floating point `100000000000000000000.0`, expected u64")) },
        { "fraction", "set_unread_notifications", R"({"count":18446744073709551616.5})",
            failed(
                invalid_args("count", "set_unread_notifications", "invalid type: floating point `18446744073709552000.0`, expected u32")) },
        { "f64", "read_numbers", R"({"f64":18446744073709551616})",
            ok(Json {
                { "u16", nullptr }, { "u64", nullptr }, { "i64", nullptr }, { "usize", nullptr }, { "f64", 18446744073709551616.0 } }) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Gives the JSON value and, next to it, the record of the long integers. Inside this loop
        // the name hides the helper function parsed.
        auto parsed = base::parse_json_text(test.body);
        RecordedCall call(test.command, std::move(parsed.value));
        // Must be set before the dispatch, since the readers run during it and take the digits
        // from the message.
        call.message.long_integers = std::move(parsed.long_integers);
        ASSERT_TRUE(dispatch_command(fake_commands(), call.message));
        ASSERT_TRUE(call.answer->has_value());
        EXPECT_EQ(**call.answer, test.expected);
    }
    // Without the text only the double is known.
    RecordedCall built("read_numbers", Json { { "u64", 18446744073709551616.0 } });
    // This message carries no long_integers, so the same 2^64 that counted as an integer above is
    // now a floating-point number and fails on its type.
    ASSERT_TRUE(dispatch_command(fake_commands(), built.message));
    EXPECT_EQ(
        **built.answer, failed(invalid_args("u64", "read_numbers", "invalid type: floating point `18446744073709552000.0`, expected u64")));
}

// The format uses the fewest digits that still give the same double back, never an exponent, and
// always a fraction, so 2.0 does not turn into 2.
TEST(FloatFormat, shortest_round_trip_keeps_a_fraction)
{
    struct Case {
        double value;
        std::string text;
    };
    // 2^64 is 18446744073709551616, but 17 digits are enough to identify the double, and zeros
    // fill the rest: 18446744073709552000.0. Likewise 1e-7 is written out as 0.0000001, and 1e300
    // as a 1 with 300 zeros.
    const Case cases[] = {
        { 1.5, "1.5" },
        { 2.0, "2.0" },
        { 3e2, "300.0" },
        { 0.1, "0.1" },
        { -0.5, "-0.5" },
        { -0.0, "-0.0" },
        { 1e-7, "0.0000001" },
        { 18446744073709551616.0, "18446744073709552000.0" },
        { 1e300, "1" + std::string(300, '0') + ".0" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // Only this comparison checks the sign of negative zero, because -0.0 == 0.0 holds in the
        // round trip below.
        EXPECT_EQ(format_float(test.value), test.text);
        // The shortened text may differ from the exact value as long as it reads back as the same
        // double. For 2^64 it is 384 too high, well within half the distance of 4096 to the next
        // double.
        EXPECT_EQ(std::stod(format_float(test.value)), test.value);
    }
}

} // namespace
} // namespace cmd
