#pragma once
// Collects what the code under test writes to standard output (fd 1) while
// it lives; Text() ends the capture and returns it.

#include <QString>

#include <unistd.h>
#include <cstdio>

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(1);
    file_ = std::tmpfile();
    if (file_) dup2(fileno(file_), 1);
  }
  ~StdoutCapture() { Text(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  QString Text() {
    if (saved_ < 0) return text_;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    if (!file_) return text_;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
      text_ += QString::fromLocal8Bit(buf, static_cast<qsizetype>(n));
    std::fclose(file_);
    file_ = nullptr;
    return text_;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  QString text_;
};
