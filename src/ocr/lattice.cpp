/*
 * Turns segmentation candidates into readings. Candidates sorted by right edge are grouped by that
 * edge, and each alternative text becomes a node. Every node is linked from all nodes of the
 * nearest earlier group that ends before it starts, or else from a start sentinel. ScoreForward
 * must run before SearchBackward, since the backward search uses each node's bestScore as its
 * estimate and walks only the arcs the forward pass kept.
 */
#include "ocr/lattice.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace orvane::ocr {
namespace {

// Sentinel group ids. Both are negative, so they never equal a candidate group, which is numbered
// from 0.
constexpr int kStartGroup = -1;
constexpr int kEndGroup = -2;

struct LatticeArc {
  double score = 0;
  int source = 0;  // node index
  int target = 0;
};

// One alternative text of one candidate. bestScore is the mean weight along the best kept path
// into the node, taken over pathLength candidate nodes; bestArc is the arc that gave it.
struct LatticeNode {
  int group = 0;
  int index = 0;
  std::string label;
  double weight = 0;
  int tag = -1;
  std::vector<int> incoming;  // arc indexes, newest first
  int bestArc = -1;
  double bestScore = 0;
  int pathLength = 0;
  int predecessorGroup = kStartGroup;
  int x = 0;  // the columns and rows of the node's candidate
  int width = 0;
  int top = 0;
  int height = 0;
};

// g sums the weights of the nodes behind the frontier, and f adds the frontier's bestScore to it.
// Once the frontier is the start node, f is the total weight of the path's characters.
struct LatticePath {
  std::vector<int> nodes;  // nodes[0] is the frontier, the last one the end sentinel
  double g = 0;
  double f = 0;
  int characters = 0;
};

// Mean weight per character, highest first. A path without characters (never made in practice)
// ranks last, so the order stays total and stable_sort keeps ties in their order.
bool RanksHigher(const LatticePath& a, const LatticePath& b) {
  if (a.characters == 0 || b.characters == 0) return a.characters != 0 && b.characters == 0;
  return a.f / a.characters > b.f / b.characters;
}

class CandidateLattice {
 public:
  explicit CandidateLattice(const RecordList<SegmentCandidate>& sorted) { Build(sorted); }

  // Each node's predecessor group always has a smaller index, so every source is final before its
  // targets are scored.
  void ScoreForward() {
    for (int group = 0; group < groupCount_; ++group) ScoreGroup(group);
    ScoreGroup(kEndGroup);
  }

  void SearchBackward(RecordList<std::string>* readings, std::vector<DecodedCharacter>* best) {
    std::vector<LatticePath> open;
    open.push_back({{endNode_}, 0, nodes_[endNode_].bestScore, 0});
    std::vector<LatticePath> completed;
    // Best-first search: each round takes the open path with the highest f (the first one on ties)
    // and prepends each kept source of its frontier.
    while (static_cast<int>(completed.size()) < kReadingsWanted && !open.empty()) {
      std::size_t picked = 0;
      for (std::size_t i = 1; i < open.size(); ++i)
        if (open[i].f > open[picked].f) picked = i;
      LatticePath path = std::move(open[picked]);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(picked));
      const LatticeNode& frontier = nodes_[path.nodes.front()];
      for (int arcIndex : frontier.incoming) {
        const int source = arcs_[arcIndex].source;
        LatticePath next;
        next.nodes.reserve(path.nodes.size() + 1);
        next.nodes.push_back(source);
        next.nodes.insert(next.nodes.end(), path.nodes.begin(), path.nodes.end());
        next.g = path.g + frontier.weight;
        next.f = next.g + nodes_[source].bestScore;
        next.characters = path.characters + (IsSentinel(source) ? 0 : 1);
        open.push_back(std::move(next));
      }
      // Paths whose frontier is the start are complete. Walking backward keeps the indexes of
      // unvisited entries valid while erasing.
      for (std::size_t i = open.size(); i-- > 0;) {
        if (open[i].nodes.front() == startNode_) {
          completed.push_back(std::move(open[i]));
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      // Open paths are cut to the remaining room, ranked by mean weight per character rather than
      // by f.
      std::stable_sort(open.begin(), open.end(), RanksHigher);
      const int room = std::max(0, kReadingsWanted - static_cast<int>(completed.size()));
      if (static_cast<int>(open.size()) > room) open.resize(room);
    }
    std::stable_sort(completed.begin(), completed.end(), RanksHigher);
    // Only the top-ranked path gives boxes. Sentinels and single-space labels are skipped.
    if (best && !completed.empty()) {
      for (int node : completed.front().nodes)
        if (!IsSentinel(node) && nodes_[node].label != " ")
          best->push_back({nodes_[node].label, nodes_[node].x, nodes_[node].width, nodes_[node].top,
                           nodes_[node].height});
    }
    for (const LatticePath& path : completed) {
      std::string text;
      for (int node : path.nodes)
        if (!IsSentinel(node)) text += nodes_[node].label;
      // Spaces stay in the path but are removed from the reading text.
      std::erase(text, ' ');
      readings->Append(std::move(text));
    }
  }

 private:
  bool IsSentinel(int node) const { return node == startNode_ || node == endNode_; }

  void Build(const RecordList<SegmentCandidate>& sorted) {
    struct Span {
      int start, end, group;
    };
    std::vector<Span> spans;
    // minStart becomes the leftmost column of any candidate; candidates starting there link from
    // the start sentinel.
    int minStart = 1000000;
    for (const SegmentCandidate& c : sorted) {
      const int end = c.x + c.width - 1;
      // Sorting by right edge puts equal edges next to each other, so right edges 4, 7, 7 give
      // groups 0, 1, 1.
      const int group = spans.empty() ? 0 : (spans.back().end == end ? spans.back().group : spans.back().group + 1);
      spans.push_back({c.x, end, group});
      minStart = std::min(minStart, c.x);
    }
    groupCount_ = spans.empty() ? 0 : spans.back().group + 1;

    startNode_ = AddNode({kStartGroup, 0, "<s>", 0, 1, {}, -1, 0, 0, kStartGroup});
    std::vector<int> nextIndex(groupCount_, 0);
    std::size_t i = 0;
    for (const SegmentCandidate& c : sorted) {
      const Span& span = spans[i++];
      int predecessor = kStartGroup;
      // The predecessor is the group of the rightmost span that ends strictly between minStart and
      // this start, within an earlier group. For example, with A at columns 0..4 and B at 5..7, B
      // links from A's group. A candidate with no qualifying span links from the start.
      if (span.start != minStart) {
        int bestEnd = std::numeric_limits<int>::min();
        for (const Span& other : spans) {
          if (other.end > minStart && other.end < span.start && other.group < span.group && other.end > bestEnd) {
            bestEnd = other.end;
            predecessor = other.group;
          }
        }
      }
      for (const CandidateAlternative& alternative : c.alternatives)
        AddNode({span.group, nextIndex[span.group]++, alternative.text, alternative.weight, -1, {}, -1, 0, 1,
                 predecessor, c.x, c.width, c.top, c.height});
    }
    // The end sentinel takes the last group as its predecessor, so it links from every node of the
    // rightmost group.
    endNode_ = AddNode({kEndGroup, 0, "</s>", 0, 0, {}, -1, 0, 0, groupCount_ - 1});

    for (int target = 0; target < static_cast<int>(nodes_.size()); ++target) {
      if (target == startNode_) continue;
      const int from = nodes_[target].predecessorGroup;
      if (from == kStartGroup) {
        Connect(startNode_, target);
        continue;
      }
      for (int source = 0; source < static_cast<int>(nodes_.size()); ++source)
        if (nodes_[source].group == from) Connect(source, target);
    }
  }

  int AddNode(LatticeNode node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
  }

  void Connect(int source, int target) {
    arcs_.push_back({0, source, target});
    auto& incoming = nodes_[target].incoming;
    // Prepending keeps incoming newest first, which decides ties in ScoreGroup and the order in
    // which SearchBackward adds paths.
    incoming.insert(incoming.begin(), static_cast<int>(arcs_.size()) - 1);
  }

  void ScoreGroup(int group) {
    std::vector<int> members;
    std::vector<int> groupArcs;
    for (int q = 0; q < static_cast<int>(nodes_.size()); ++q) {
      if (nodes_[q].group != group) continue;
      members.push_back(q);
      for (int arcIndex : nodes_[q].incoming) {
        const LatticeNode& s = nodes_[arcs_[arcIndex].source];
        // Extends the source's mean by this node's weight. A source with pathLength 2 and
        // bestScore 5 going into weight 8 gives (2*5+8)/3 = 6. From the start (pathLength 0), the
        // score is just the weight.
        arcs_[arcIndex].score = (s.pathLength * s.bestScore + nodes_[q].weight) / (s.pathLength + 1);
        groupArcs.push_back(arcIndex);
      }
    }
    std::stable_sort(groupArcs.begin(), groupArcs.end(),
                     [this](int a, int b) { return arcs_[a].score > arcs_[b].score; });
    // Only the kMaxArcsPerGroup best arcs across the whole group survive. The rest are unlinked
    // from their targets but stay in arcs_, so arc indexes remain valid.
    for (std::size_t k = kMaxArcsPerGroup; k < groupArcs.size(); ++k) {
      auto& incoming = nodes_[arcs_[groupArcs[k]].target].incoming;
      std::erase(incoming, groupArcs[k]);
    }
    for (int q : members) {
      LatticeNode& node = nodes_[q];
      // A node left without arcs gets kUnreachableScore, and any backward path reaching it stops
      // there.
      if (node.incoming.empty()) {
        node.bestScore = kUnreachableScore;
        node.bestArc = -1;
        continue;
      }
      // On ties the earliest entry of incoming, the newest arc, is kept.
      int best = node.incoming.front();
      for (int arcIndex : node.incoming)
        if (arcs_[arcIndex].score > arcs_[best].score) best = arcIndex;
      node.bestArc = best;
      node.bestScore = arcs_[best].score;
      node.pathLength = nodes_[arcs_[best].source].pathLength + 1;
    }
  }

  std::vector<LatticeNode> nodes_;
  std::vector<LatticeArc> arcs_;
  int groupCount_ = 0;
  int startNode_ = 0;
  int endNode_ = 0;
};

}  // namespace

void DecodeLattice(RecordList<SegmentCandidate>& candidates, RecordList<std::string>* readings,
                   std::vector<DecodedCharacter>* best) {
  // Outputs are cleared first, so an empty candidate list yields no readings.
  readings->Clear();
  if (best) best->clear();
  if (candidates.Empty()) return;
  for (SegmentCandidate& c : candidates) {
    for (CandidateAlternative& alternative : c.alternatives) {
      // Weights are scaled and tags reset in place, so the caller's candidates change.
      alternative.weight *= 10;
      alternative.tag = -1;
    }
  }
  // Build's grouping relies on this right-edge order.
  candidates.MergeSort(
      [](const SegmentCandidate& a, const SegmentCandidate& b) { return a.x + a.width - 1 <= b.x + b.width - 1; });
  CandidateLattice lattice(candidates);
  lattice.ScoreForward();
  lattice.SearchBackward(readings, best);
}

}  // namespace orvane::ocr
