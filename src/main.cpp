// VELK Wallet entry point.
#include "platform/shell/run_app.hpp"

int main(int argc, char** argv) { return velk::shell::run_app(argc, argv); }
