/*
 * Gathers facts and problems and writes them as text or as one JSON object. Both forms fill the
 * same lists, but only PrintJson reads the sections back. The exit status depends on the problems
 * alone, so a fact never fails the run by itself. Finish belongs last: it clears nothing, and a
 * second call would print again.
 */
#include "tools/doctor/Report.h"

#include <cstdio>

#include "tools/common/CommandLine.h"
#include "tools/common/DisplayText.h"
#include "tools/common/JsonText.h"

namespace doctor {
namespace {

// Names are indented in the text to show that they belong together; the
// JSON member carries the name alone.
std::string Trimmed(const std::string& name) {
    // "  port" becomes "port". A name of spaces only gives an empty string, since substr would
    // throw on npos.
    const size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first);
}

// Quoting comes last, so that whatever DisplayText yields is escaped for JSON.
std::string Json(const std::string& text) { return JsonQuoted(DisplayText(text)); }

}  // namespace

void Report::Section(const std::string& title) {
    sections_.push_back({title, {}});
    if (!json_) std::printf("%s\n", title.c_str());
}

void Report::Fact(const std::string& name, const std::string& value) {
    // A fact before the first Section opens an untitled one, because back() on an empty vector is
    // undefined.
    if (sections_.empty()) sections_.push_back({"", {}});
    sections_.back().facts.emplace_back(name, value);
    // Pads to 18 characters; a longer name is not cut but pushes its colon to the right.
    if (!json_) std::printf("  %-18s : %s\n", name.c_str(), value.c_str());
}

void Report::Problem(const std::string& cause, const std::string& whatToDo) {
    problems_.push_back({cause, whatToDo});
}

int Report::Finish() const {
    const int status = problems_.empty() ? tools::kExitOk : tools::kExitFailure;
    if (json_) {
        PrintJson(status);
        return status;
    }
    for (const Found& problem : problems_) {
        std::printf("problem: %s\n", problem.cause.c_str());
        std::printf("  what to do: %s\n", problem.whatToDo.c_str());
    }
    // Gives "0 problems found", "1 problem found", "2 problems found".
    std::printf("%zu problem%s found\n", problems_.size(), problems_.size() == 1 ? "" : "s");
    return status;
}

void Report::PrintJson(int status) const {
    std::string out = "{\n  \"sections\": [";
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Part& part = sections_[s];
        // The comma goes before each element but the first, so no list ends in one and an empty
        // list stays valid.
        out += std::string(s == 0 ? "" : ",") + "\n    {\"title\": " + Json(part.title) +
               ", \"facts\": [";
        for (size_t f = 0; f < part.facts.size(); ++f)
            out += std::string(f == 0 ? "" : ",") +
                   "\n      {\"name\": " + Json(Trimmed(part.facts[f].first)) +
                   ", \"value\": " + Json(part.facts[f].second) + "}";
        out += "]}";
    }
    out += "],\n  \"problems\": [";
    for (size_t p = 0; p < problems_.size(); ++p)
        out += std::string(p == 0 ? "" : ",") + "\n    {\"cause\": " + Json(problems_[p].cause) +
               ", \"what_to_do\": " + Json(problems_[p].whatToDo) + "}";
    out += "],\n  \"exit_status\": " + std::to_string(status) + "\n}\n";
    std::fputs(out.c_str(), stdout);
}

}  // namespace doctor
