// Geometry helpers behind the entry page's native calls.
namespace example {
namespace render {

template <class T, int N>
struct Vec {
    T v[N];

    T dot(const Vec& o) const {
        T sum = 0;
        for (int i = 0; i < N; ++i) sum += v[i] * o.v[i];
        return sum;
    }
};

template <class T>
T clamp(T x, T lo, T hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

class Scaler {
public:
    explicit Scaler(double factor) : factor_(factor) {}
    double apply(double x) const;

private:
    double factor_;
};

double Scaler::apply(double x) const { return clamp(x * factor_, -1.0e6, 1.0e6); }

// Kept as symbols of their own, as the release build of the app does.
template struct Vec<double, 3>;
template int clamp<int>(int, int, int);
template double clamp<double>(double, double, double);

}  // namespace render
}  // namespace example

extern "C" double entry_scale(double a, double b) {
    const example::render::Vec<double, 3> p{{a, b, 1.0}};
    const example::render::Vec<double, 3> q{{b, a, 0.5}};
    return example::render::Scaler(2.0).apply(p.dot(q));
}

extern "C" int entry_clamp_channel(int x) { return example::render::clamp<int>(x, 0, 255); }
