#pragma once
#include <string>
#include <utility>
#include <vector>

namespace doctor {

// What the doctor found: facts by section and the problems with what to do
// about each. As text, facts are shown while the checks run (a slow check
// shows where it is) and the problems at the end; as JSON, one object at the
// end with stable member names:
//   {"sections": [{"title", "facts": [{"name", "value"}]}],
//    "problems": [{"cause", "what_to_do"}], "exit_status"}
class Report {
public:
    explicit Report(bool json) : json_(json) {}

    void Section(const std::string& title);
    void Fact(const std::string& name, const std::string& value);
    // Every cause comes with what to do about it.
    void Problem(const std::string& cause, const std::string& whatToDo);
    // Prints what is left to print; returns the exit status.
    int Finish() const;

private:
    struct Found {
        std::string cause;
        std::string whatToDo;
    };
    struct Part {
        std::string title;
        std::vector<std::pair<std::string, std::string>> facts;
    };

    void PrintJson(int status) const;

    bool json_;
    std::vector<Part> sections_;
    std::vector<Found> problems_;
};

}  // namespace doctor
