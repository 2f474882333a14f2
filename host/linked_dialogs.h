// How a host program of the linked-in driver answers the driver's headless
// dialogs (Linux): the configuration dialog of plot command 46 gets the job
// label typed into its label field and is then answered Annulla, so that
// the label acts while every other setting stays as stored. Built into
// wfhost_linked, beside the driver it answers for.
#pragma once

#include <string>

// From now on the next configuration dialog (plot command 46) types
// `label` (which must pass the label field's rule: at most 64 characters
// below 0x80, no control character, no double quote) and answers Annulla;
// every other dialog is answered Annulla. False, with nothing changed, for
// a label outside the rule.
bool AnswerDialogsWithLabel(const std::string& label);
// Every dialog answered Annulla again; "" or the first error the dialog
// run met (a step the dialog could not take).
std::string StopAnsweringDialogs();
