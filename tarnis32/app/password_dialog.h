// The "PASSWORD" dialog: asks for the password of a locked diagram or
// compound and checks the answer against its stored form.
#pragma once

// Runs the dialog on a stored form (a hash or the old reversible form):
// IDOK when the typed text is the password, IDNO (7) when it is not,
// IDCANCEL on Cancel.
int runPasswordDialog(const char *stored);
// The diagram reader's prompt: IDOK with the typed text in answer (room for
// size bytes), which the reader checks; IDCANCEL when the user gives up.
int askPasswordAnswer(const char *stored, char *answer, int size);
// Asks to retype a new password ("Please retype password to verify:"):
// IDOK when the text typed (at most 10 characters) is typed, IDNO (7) when
// it differs, IDCANCEL on Cancel.
int confirmNewPassword(const char *typed);
