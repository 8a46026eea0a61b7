// vandrel: turns a rule table file into one SQL statement.
#include "tool/command.h"

#include "platform/env.h"

int main(int argc, char** argv) { return vandrel::run_vandrel(vandrel::Env::Default(), argc, argv); }
