#pragma once
// The forms of the client: the main window and its dialogs.
#include "app/AuthForm.h"
#include "app/DLGAddReg.h"
#include "app/DLGChangeReg.h"
#include "app/DLGConf.h"
#include "app/DLGPatient.h"
#include "app/DLGWait.h"
#include "app/DlgDiagnosis.h"
#include "app/MainForm.h"
