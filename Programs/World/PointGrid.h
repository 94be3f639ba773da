// A uniform grid of numbered points on the ground plane, for finding the points near a place.
#pragma once

#include "Math/Vector.h"

#include <vector>

/**
 * Buckets items (small non-negative numbers) by the square cell their point falls in; points
 * outside the covered area count as in the nearest border cell. The caller keeps the points and
 * tells the grid when one moves.
 */
class FPointGrid
{
public:
	/** Empties the grid and covers [Min, Max] in X and Y with cells of CellSize. */
	void Reset(double Min, double Max, double CellSize);

	void Add(int32 Item, const FVector& At);
	void Remove(int32 Item, const FVector& At);
	/** Every moving point asks each frame, and most stay in their cell: that check is inline. */
	void Move(int32 Item, const FVector& From, const FVector& To)
	{
		const size_t FromCell = CellOf(From);
		const size_t ToCell = CellOf(To);
		if (FromCell != ToCell)
		{
			MoveBetween(Item, FromCell, ToCell);
		}
	}

	/**
	 * Calls Visit(Item) for every item in the cells that the square of half-width Radius around
	 * At touches: every item within Radius of At, and some further away, in no particular order.
	 */
	template <typename FVisit>
	void ForEachNear(const FVector& At, double Radius, FVisit&& Visit) const
	{
		const int32 FirstX = Column(At.X - Radius);
		const int32 LastX = Column(At.X + Radius);
		const int32 FirstY = Column(At.Y - Radius);
		const int32 LastY = Column(At.Y + Radius);
		for (int32 Y = FirstY; Y <= LastY; ++Y)
		{
			for (int32 X = FirstX; X <= LastX; ++X)
			{
				const size_t Cell = size_t(Y * Columns + X);
				if (!Occupied[Cell])
				{
					continue;
				}
				for (const int32 Item : Cells[Cell])
				{
					Visit(Item);
				}
			}
		}
	}

private:
	/**
	 * The column (or row) of a coordinate, clamped to the grid. Every move and query asks four times:
	 * below the first column clamps to it, and above it truncation is the floor, so no rounding call.
	 */
	int32 Column(double Coordinate) const
	{
		const double Cell = (Coordinate - Origin) * InverseCellSize;
		return !(Cell >= 1.0) ? 0 : Cell >= double(Columns - 1) ? Columns - 1 : int32(Cell);
	}
	void RemoveFrom(int32 Item, size_t Cell);
	void MoveBetween(int32 Item, size_t FromCell, size_t ToCell);
	size_t CellOf(const FVector& At) const { return size_t(Column(At.Y) * Columns + Column(At.X)); }

	std::vector<std::vector<int32>> Cells;
	/**
	 * Per cell, whether it holds an item. Most cells are empty when items are sparse, and a query
	 * asks this small table before it reads a cell: the cells themselves are too many to stay in cache.
	 */
	std::vector<bool> Occupied;
	double Origin = 0.0;
	double InverseCellSize = 1.0;
	int32 Columns = 1;
};
