// The application: runs the main dialog and ends when it ends.
#pragma once

#include "framework/cwinapp.h"

class CToolApp : public CWinApp {
 public:
  bool InitInstance() override;
  bool OnCommand(int id) override;
};
