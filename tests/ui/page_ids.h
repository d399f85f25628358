// The tests' view of the template's page column.
#pragma once

#include <QStringView>
#include <vector>

#include "framework/cdialog.h"

// The identifiers of the controls the template puts on `page`, in template
// order.
inline std::vector<int> PageIds(const CDialog& dlg, QStringView page) {
  std::vector<int> ids;
  for (const ControlTemplate& row : dlg.dialogTemplate().controls)
    if (row.page == page) ids.push_back(row.id);
  return ids;
}
