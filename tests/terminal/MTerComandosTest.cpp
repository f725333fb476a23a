/*
 * Tests TMTerComandos, the queue of items holding bytes, a time-out and a tag: where New and
 * Insert place items, how Extract removes an item while later indexes shift down, and that any
 * index outside the list throws std::out_of_range.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "terminal/MTerComandos.h"

namespace sc {
namespace {

std::vector<Bytes> Order(const TMTerComandos& c) {
    std::vector<Bytes> out;
    for (const auto& item : c) out.push_back(item.Comando());
    return out;
}

// The queue the connection drains from the front while models append at the back.
TEST(TMTerComandos, QueueOrderAndIndexes) {
    TMTerComandos c;
    EXPECT_EQ(c.New("a", 10), 0u);
    EXPECT_EQ(c.New("b", 0), 1u);
    c.Insert(0, TMTerComando("first", -5));
    c.Insert(c.Count(), TMTerComando("last", 1));
    EXPECT_EQ(Order(c), (std::vector<Bytes>{"first", "a", "b", "last"}));

    c.Objects(2) = TMTerComando("B", 7);
    EXPECT_EQ(c.Objects(2), TMTerComando("B", 7));

    // The tag is set on "last", which sits at index 2 once the front item is extracted; an item
    // never tagged reads back as kTagComando.
    c.Last().SetTag(TMTerComando::kTagPeso);
    const TMTerComando front = c.Extract(0);
    EXPECT_EQ(front.Comando(), "first");
    EXPECT_EQ(front.TimeOut(), -5);
    EXPECT_EQ(front.Tag(), TMTerComando::kTagComando);
    EXPECT_EQ(c.Objects(2).Tag(), TMTerComando::kTagPeso);
    c.Delete(1);
    EXPECT_EQ(Order(c), (std::vector<Bytes>{"a", "last"}));
    c.Clear();
    EXPECT_TRUE(c.Empty());
}

TEST(TMTerComandos, IndexOutsideTheListIsAnError) {
    TMTerComandos c;
    EXPECT_THROW(c.Last(), std::out_of_range);
    EXPECT_THROW(c.Extract(0), std::out_of_range);
    c.New("a", 0);
    EXPECT_THROW(c.Objects(1), std::out_of_range);
    EXPECT_THROW(c.Insert(2, TMTerComando("x", 0)), std::out_of_range);
    EXPECT_THROW(c.Delete(5), std::out_of_range);
    // The failed calls change nothing: the one item added is still the only one.
    EXPECT_EQ(c.Count(), 1u);
}

}  // namespace
}  // namespace sc
