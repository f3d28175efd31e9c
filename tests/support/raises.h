// Runs a body under a catching frame and records the failure report it raised, if any.
#pragma once

#include <string>

#include <zrcore/zrcore.h>

namespace zrtest {

struct Failure {
  std::string module;
  int message = -1;
  std::string text;  // the report text, formatted over the raise's arguments
};

namespace detail {
inline Failure* recording = nullptr;
// Reports that reached the recording procedure since the last Raises began.
inline int reports = 0;
inline void Record(ErrFrame*) {
  ++reports;
  ErrFrame* top = CORE->top;
  char text[256];
  ERR_Format(top, text, sizeof text);
  recording->module = top->module ? top->module : "";
  recording->message = top->messageId;
  recording->text = text;
}
}  // namespace detail

// True when body raised; the report goes to `failure` instead of being printed. The body
// must hold no object with a destructor across the raising call.
template <class Body>
bool Raises(Body&& body, Failure* failure = nullptr) {
  Failure scratch;
  detail::recording = failure ? failure : &scratch;
  detail::reports = 0;
  volatile bool raised = false;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  fr.reportProc = detail::Record;
  ERR_TRY(fr) {
    body();
  }
  ERR_CATCH(fr) {
    raised = true;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  detail::recording = nullptr;
  return raised;
}

}  // namespace zrtest
