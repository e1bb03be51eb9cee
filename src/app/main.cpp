/*
 * Program entry: passes the command-line arguments straight to run_app.
 */
#include "app/run_app.h"

int main(int argc, char** argv) { velto::app::run_app(argc, argv); }
