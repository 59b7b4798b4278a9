// A record of the SANE calls made in this process. The test binary exports
// its own sane_* functions, so the source manager it loads binds to them;
// each notes the call and forwards it to libsane.
#pragma once

#include <string>
#include <vector>

namespace sanecalls {

struct Record {
    int overlaps = 0;                // calls made while another thread was inside SANE
    int starts = 0;                  // sane_start
    int opens = 0;                   // successful sane_open
    int closes = 0;                  // sane_close
    std::vector<std::string> opened; // device names of successful opens, in order
};

void reset();
Record record();

// Makes every device answer an option read it refuses (as the test backend
// does until an unfinished scan is cancelled) with the value it last gave,
// as backends that keep their options readable during a scan do.
void answerOptionReadsDuringScans(bool on);

} // namespace sanecalls
