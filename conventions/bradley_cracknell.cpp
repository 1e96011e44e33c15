// The convention of Bradley and Cracknell (The Mathematical Theory of Symmetry in Solids,
// 1972): its rule and tables.
#include "conventions.h"

namespace conventions {

bool bradley_cracknell(const Standard&, Choice&, std::string& error) {
    error = "the Bradley-Cracknell convention is not available yet";
    return false;
}

bool bradley_cracknell_type(int, std::string&, std::vector<std::string>&) { return false; }

}  // namespace conventions
