// One line of a text file read whole, however long: a reader refuses a line
// past its limit as one line rather than taking it in pieces that would each
// run as a line of their own.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// The next line without its end; false at the end of the file. Past `limit`
// characters the rest of the line is read but not kept, and *too_long says so.
inline bool read_text_line(FILE *f, size_t limit, std::string *line, bool *too_long) {
  line->clear();
  *too_long = false;
  bool any = false;
  int ch;
  while ((ch = std::getc(f)) != EOF) {
    any = true;
    if (ch == '\n') return true;
    if (line->size() < limit)
      line->push_back(char(ch));
    else
      *too_long = true;
  }
  return any;
}
