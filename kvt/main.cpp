// kvt: inspect, export and create table files.
#include "kvt/command.h"

#include "platform/env.h"

int main(int argc, char** argv) { return vandrel::kvt::run_kvt(vandrel::Env::Default(), argc, argv); }
