#pragma once

#include <QWidget>

#include <functional>

// How the main window makes the screen of each section. A factory answers a new widget
// without a parent (the window takes it); an empty factory stands for a plain page showing
// the section's title. Home, Queue, Library and Watch are made once, Settings each time it is
// selected.
struct ScreenFactories
{
    using Factory = std::function<QWidget *()>;

    Factory home;
    Factory queue;
    Factory library;
    Factory watch;
    Factory settings;
};
