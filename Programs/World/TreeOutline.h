// Names the nodes of a compiled tree as the inspector page does, and draws the tree as an indented outline.
#pragma once

#include <string>
#include <vector>

class UBtDefinition;

/**
 * One name per occurrence, by index: its label, as the inspector pages title the node (without
 * one, the last step of its path less a child's position); a name that more than one node would
 * share is replaced by each node's path, which tells them apart.
 */
std::vector<std::string> NameNodes(const UBtDefinition& Definition);

/**
 * One line per occurrence, depth-first, indented by depth under Indent: the page's title of the
 * node, what it is (its control, or the class of a task), the guards it enters under, and its
 * path where the title is not enough to tell it apart.
 */
std::vector<std::string> OutlineTree(const UBtDefinition& Definition, const std::string& Indent);
