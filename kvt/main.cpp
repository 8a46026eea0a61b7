// kvt: inspect, export and create table files.
#include "kvt/command.h"

int main(int argc, char** argv) { return vandrel::kvt::run_kvt(argc, argv); }
