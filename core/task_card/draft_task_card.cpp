/*
 * Drafts a task card from loosely filled JSON arguments, preferring what the caller gave and
 * falling back on keyword rules over the task text. The task is trimmed and lowercased once, and
 * that lowered copy drives the choice of title, goals and review artifact. Goals are then
 * normalised one by one, and those that name an outward action are recorded by position. A second
 * entry point uses the same draft only to fill the blank members of a spawn input.
 */
#include "core/task_card/draft_task_card.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/lists/json_items.h"
#include "core/lists/text_pieces.h"
#include "core/task_card/title_case.h"

namespace tavolen::core::task_card {

using nlohmann::json;

namespace {

constexpr std::size_t kLongestTitleLine = 80;
// 77 kept characters and the three dots add up to the 80 of kLongestTitleLine.
constexpr std::size_t kShortenedTitleChars = 77;
// Held without its colon; normalized_goal searches for the form with the colon and adds 1 to this
// size to step over it.
constexpr std::string_view kForEach = "For each";

// Words that name an action reaching outside the vault.
constexpr std::array<std::string_view, 35> kOutwardWords = {
    "dm",       "send",     "sent",     "edit",     "sends",     "email",     "reply",
    "tweet",    "edits",    "posted",   "emails",   "tweets",    "delete",    "refund",
    "charge",   "update",   "posting",  "publish",  "sending",   "message",   "replies",
    "respond",  "comment",  "deletes",  "refunds",  "charges",   "invoice",   "updates",
    "messages", "responds", "comments", "invoices", "publishes", "published", "publishing"};

// Matches substrings, not whole words, so "example" also finds "examples". The words must be
// lowercase, because the text they are sought in has been lowered.
bool contains_any(std::string_view lowered, std::initializer_list<std::string_view> words) {
  for (const auto word : words) {
    if (lowered.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The member as trimmed text; empty when absent, not a string or blank.
std::string trimmed_member(const json& arguments, const char* name) {
  if (!arguments.is_object()) return {};
  const auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) return {};
  return std::string(base::trim_white_space(found->get_ref<const std::string&>()));
}

// Uses the first line that still has text after clean_line, so blank lines at the top of a task
// are skipped.
std::string title_from_lines(std::string_view task) {
  while (!task.empty()) {
    const std::size_t end = task.find('\n');
    // Without a newline, end is npos and substr takes all that remains; the next statement then
    // empties the task, which ends the loop.
    std::string_view line = task.substr(0, end);
    task = end == std::string_view::npos ? std::string_view{} : task.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string cleaned = clean_line(line);
    if (cleaned.empty()) continue;
    // A line of exactly 80 characters is kept whole; one of 81 is cut to 77 plus dots. Counting
    // scalars rather than bytes keeps the limit the same for non-ASCII text.
    if (base::utf8_scalar_count(cleaned) <= kLongestTitleLine) return title_case(cleaned);
    return title_case(base::first_chars(cleaned, kShortenedTitleChars)) + "...";
  }
  return "Proposed Task";
}

std::string title_text(const json& arguments, std::string_view task, std::string_view lowered) {
  // "title" is what the tool's schema offers the model; "task_title" is the
  // card's own member, so it wins when both are given.
  if (auto given = trimmed_member(arguments, "task_title"); !given.empty()) return given;
  if (auto given = trimmed_member(arguments, "title"); !given.empty()) return given;
  // The order of these tests decides mixed tasks: "review the draft" matches both of the next two
  // groups and becomes "Review and Summarize".
  if (contains_any(lowered, {"research", "example"})) return "Research Examples";
  if (contains_any(lowered, {"review", "summarize"})) return "Review and Summarize";
  if (contains_any(lowered, {"draft", "write"})) return "Draft Writing";
  return title_from_lines(task);
}

std::vector<std::string> default_goals(std::string_view lowered) {
  // Needs a hit in both groups, and "compan" covers company and companies alike. It must run
  // before the broader test below, which would also accept a task such as "research companies".
  if (contains_any(lowered, {"research", "examples"}) &&
      contains_any(lowered, {"compan", "institution", "media"})) {
    return {
        "Find 6-8 concrete examples of companies or institutions that shifted from "
        "high-production, substantive, or difficult work to cheaper or more sensational output. "
        "For each: original identity and specific titles; what they shifted to and specific "
        "examples; business reason for the shift; notable backlash, criticism, or internal "
        "fallout.",
        "Return a structured brief with source links and a note on which examples are strongest "
        "for the essay argument."};
  }
  if (contains_any(lowered, {"research", "example", "company", "source"})) {
    return {"Find concrete examples that match the user's premise.",
            "Document what each example used to make, what it shifted toward, and why the shift "
            "happened.",
            "Return a structured research brief with specific names, dates, and source links."};
  }
  return {"Complete the proposed task and return a concise summary of the outcome."};
}

// An empty result, whether the member is absent or yields no items, makes draft_task_card use the
// default goals.
std::vector<std::string> given_goals(const json& arguments) {
  if (!arguments.is_object()) return {};
  const auto found = arguments.find("goals");
  if (found == arguments.end()) return {};
  return lists::collect_trimmed_string_items(*found);
}

// White space runs as single blanks; a "For each:" list of two or more
// clauses becomes a bulleted list under its lead-in.
std::string normalized_goal(std::string_view goal) {
  std::string text;
  for (const auto piece : lists::collect_split_pieces(goal)) {
    if (!text.empty()) text += ' ';
    text += piece;
  }
  const std::size_t marker = text.find("For each:");
  if (marker == std::string::npos) return text;
  // Skips the lead-in and its colon: with the marker at 0 the clauses start at offset 9.
  const std::string_view after = std::string_view(text).substr(marker + kForEach.size() + 1);
  const auto clauses = lists::collect_semicolon_clauses(after);
  // A single clause is no list, so the goal stays on one line.
  if (clauses.size() < 2) return text;
  std::string listed = text.substr(0, marker + kForEach.size()) + ":\n";
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) listed += '\n';
    listed += "- ";
    listed += clauses[i];
  }
  return listed;
}

// The first matching group wins, as with the title: a task to research social posts gets the
// research brief, not the published links.
std::string review_artifact(const json& arguments, std::string_view lowered) {
  if (auto given = trimmed_member(arguments, "review_artifact"); !given.empty()) return given;
  if (contains_any(lowered, {"research", "example", "source"})) {
    return "Research brief document with examples, specifics, and source links";
  }
  if (contains_any(lowered, {"post", "publish", "social"})) return "Links to the published posts";
  if (contains_any(lowered, {"email", "message", "reply", "respond"})) {
    return "Sent message links or a copy of the final sent text";
  }
  if (contains_any(lowered, {"draft", "write"})) return "Draft document";
  return "Concrete artifact produced by the task";
}

// Listed words must match a whole word, so "resend" does not count as "send". The bare word "post"
// is not listed, so "draft a blog post" passes; it counts only at the start of the goal or in
// "post to ".
bool names_outward_action(std::string_view goal) {
  const std::string lowered = ascii_lowered(goal);
  for (const auto word : lists::collect_alnum_words(lowered)) {
    for (const auto outward : kOutwardWords) {
      if (word == outward) return true;
    }
  }
  return lowered.find("post to ") != std::string::npos || lowered.starts_with("post ");
}

// Whether a spawn input's member still needs the drafted value.
bool is_blank_member(const json& input, const char* name) {
  const auto found = input.find(name);
  if (found == input.end() || found->is_null()) return true;
  // Only an array without elements is blank; one with any element is kept as given.
  if (found->is_array()) return found->empty();
  if (found->is_string())
    return base::trim_white_space(found->get_ref<const std::string&>()).empty();
  // Numbers, booleans and objects count as filled in and are left alone.
  return false;
}

}  // namespace

// Arguments that are not an object are accepted: each lookup then comes back empty and the general
// defaults are used.
json draft_task_card(const json& arguments) {
  const std::string task = trimmed_member(arguments, "task");
  const std::string lowered = ascii_lowered(task);

  std::vector<std::string> goals = given_goals(arguments);
  if (goals.empty()) goals = default_goals(lowered);
  json goal_list = json::array();
  json warnings = json::array();
  for (const auto& goal : goals) {
    std::string normalized = normalized_goal(goal);
    // The size before the push is the zero-based index this goal is about to get, so a flagged
    // third goal is recorded as 2. The check also has to come before the move, which gives the
    // text away.
    if (names_outward_action(normalized)) warnings.push_back(goal_list.size());
    goal_list.push_back(std::move(normalized));
  }

  // The title goes through title_case whatever its source, including one given by the caller.
  return json{{"task_title", title_case(title_text(arguments, task, lowered))},
              {"goals", std::move(goal_list)},
              {"review_artifact", review_artifact(arguments, lowered)},
              {"write_warnings", std::move(warnings)}};
}

// Input that is not an object comes back unchanged. Otherwise the result is a copy in which filled
// members are kept; write_warnings is not carried over.
json spawn_input_with_drafted_card(const json& spawn_input) {
  if (!spawn_input.is_object()) return spawn_input;
  const json card = draft_task_card(spawn_input);
  json merged = spawn_input;
  // The card is const, so indexing it requires the key to exist; each name here must be one that
  // draft_task_card sets.
  for (const char* name : {"task_title", "goals", "review_artifact"}) {
    if (is_blank_member(merged, name)) merged[name] = card[name];
  }
  return merged;
}

}  // namespace tavolen::core::task_card
