#include "cmd/root/root.h"

int main(int argc, char** argv) { return vantrel::cmd::root::Execute(argc, argv); }
