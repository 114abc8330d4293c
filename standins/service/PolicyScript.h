#pragma once
#include <istream>
#include <string>
#include <vector>

#include "standins/service/WireFormat.h"

namespace standin {

// How a policy's body frame goes out: sealed properly, or one of the faults
// the tests need.
// TopicOnly sends the topic frame with no body frame, ExtraFrame a third frame
// after the body: publications of the wrong shape.
enum class FrameKind { Sealed, WrongKey, Garbage, HeaderOnly, TopicOnly, ExtraFrame };

struct Policy {
    std::string topicId;  // identifier whose name token is the topic; empty: every host
    FrameKind frame = FrameKind::Sealed;
    std::vector<Pair> pairs;
};

// The readable policy form, in a file or on standard input:
//
//   # a comment
//   @topic=demo-host        the host identifier (its name token is the topic)
//   @frame=sealed           or wrongkey, garbage, headeronly, topiconly, extraframe
//   id=7                    any key=value line is a body pair, key exact
//   content=allow \x00 ok   \\, \n, \t and \xNN escapes in values
//   end                     ends the block ("end" or an empty line)
//
// Returns false with a one-line reason on a malformed line; *lineNumber
// counts the lines read so far, so the caller can say where.
bool ReadPolicyBlock(std::istream& in, Policy* policy, bool* gotOne, std::string* why,
                     int* lineNumber);
bool ParsePolicyLine(const std::string& line, Policy* policy, std::string* why);
// A malformed line is named as "FILE:LINE: reason"; a file that cannot be
// read as "cannot read FILE: " and the system's reason.
bool ReadPolicyFile(const std::string& path, std::vector<Policy>* policies, std::string* why);
std::string Unescape(const std::string& text, bool* ok);

}  // namespace standin
