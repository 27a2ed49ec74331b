// Copies the properties of one object to another object of the same class
// through Qt's property system.
//
// Threading: the thread that owns both objects.
#pragma once

#include <string>
#include <vector>

class QObject;

// For each writable property of Dest's class not named in ExcludedNames
// (compared without regard to case) that Source's class has too, Dest takes
// Source's value. Nothing for a missing object or objects of two classes;
// the first property that cannot be copied ends the copy, leaving what was
// copied so far.
void CopyComponentProps(const QObject* Source, QObject* Dest, const std::vector<std::string>& ExcludedNames);
