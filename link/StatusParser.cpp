#include "link/StatusParser.h"

#include "link/CentralUnitLink.h"

namespace glzp::link {

void StatusParser::Run(CentralUnitLink& link) {
  link.noAnswerCount = 0;
  while (!link.ReceiveQueueEmpty()) Handle(link.TakeCharacter()[0]);
}

void StatusParser::Handle(char c) {
  (void)c;
  (void)table;  // the rules come with the parser's own change
}

}  // namespace glzp::link
