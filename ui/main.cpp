/*
 * The program's single application object; main passes its arguments to CWinApp::Main.
 */
#include "tool_app.h"

CToolApp theApp;

int main(int argc, char** argv) { return CWinApp::Main(argc, argv); }
