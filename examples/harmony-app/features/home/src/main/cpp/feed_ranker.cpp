// Ranking of the home feed: the latest items in a fixed ring, best first.
namespace example {
namespace home {

struct FeedItem {
    int id;
    int score;
};

template <class Item, unsigned Capacity>
class RingBuffer {
public:
    void push(const Item& item) {
        items_[next_] = item;
        next_ = (next_ + 1) % Capacity;
        if (size_ < Capacity) ++size_;
    }
    unsigned size() const { return size_; }
    const Item& at(unsigned i) const { return items_[i]; }

private:
    Item items_[Capacity];
    unsigned next_ = 0;
    unsigned size_ = 0;
};

template class RingBuffer<FeedItem, 16>;

namespace {
int scoreOf(int seed) { return (seed * 7919) % 101; }
}  // namespace

int bestScore(const RingBuffer<FeedItem, 16>& ring) {
    int best = -1;
    for (unsigned i = 0; i < ring.size(); ++i) {
        if (ring.at(i).score > best) best = ring.at(i).score;
    }
    return best;
}

}  // namespace home
}  // namespace example

extern "C" int home_rank(int seed) {
    example::home::RingBuffer<example::home::FeedItem, 16> ring;
    for (int i = 0; i < 20; ++i) ring.push({i, example::home::scoreOf(seed + i)});
    return example::home::bestScore(ring);
}
