#pragma once

class QLineEdit;

// Gives `field` the button that empties it, named in the application's language: Qt's own
// button has no name, so assistive technology would offer a nameless button.
void addClearButton(QLineEdit *field);
