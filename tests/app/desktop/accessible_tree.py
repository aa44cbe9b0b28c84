"""Prints the accessible tree of one application, as screen readers see it over AT-SPI: a line per
object, "role: name", with "(labelled by ...)" where a label names it, indented by depth. Prints nothing while the application is not registered."""
import sys

import pyatspi


def labels(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(index).name for index in range(relation.getNTargets())]
    return " (labelled by " + ", ".join(names) + ")" if names else ""


def walk(node, depth):
    print("  " * depth + node.getRoleName() + ": " + (node.name or "") + labels(node))
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1)


for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == sys.argv[1]:
        walk(application, 0)
