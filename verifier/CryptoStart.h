#pragma once

namespace verifier {

// Starts the crypto library without loading its error texts, for a program in
// which nothing prints them (the verifier reports its own words): they are
// thousands of strings hashed at start-up. Call before anything else of the
// verifier; false when the library could not start.
bool StartCryptoWithoutErrorTexts();

}  // namespace verifier
