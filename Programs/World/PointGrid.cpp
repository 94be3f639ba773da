// A uniform grid of numbered points on the ground plane, for finding the points near a place.

#include "PointGrid.h"

#include <algorithm>
#include <cmath>

void FPointGrid::Reset(double Min, double Max, double CellSize)
{
	Origin = Min;
	InverseCellSize = 1.0 / CellSize;
	Columns = std::max(1, int32(std::ceil((Max - Min) * InverseCellSize)));
	Cells.assign(size_t(Columns) * size_t(Columns), {});
	Occupied.assign(Cells.size(), false);
}

void FPointGrid::Add(int32 Item, const FVector& At)
{
	const size_t Cell = CellOf(At);
	Cells[Cell].push_back(Item);
	Occupied[Cell] = true;
}

void FPointGrid::Remove(int32 Item, const FVector& At)
{
	RemoveFrom(Item, CellOf(At));
}

void FPointGrid::RemoveFrom(int32 Item, size_t CellIndex)
{
	std::vector<int32>& Cell = Cells[CellIndex];
	const auto Found = std::find(Cell.begin(), Cell.end(), Item);
	if (Found != Cell.end())
	{
		// Order within a cell carries no meaning: the last item takes the place of the removed one.
		*Found = Cell.back();
		Cell.pop_back();
		Occupied[CellIndex] = !Cell.empty();
	}
}

void FPointGrid::MoveBetween(int32 Item, size_t FromCell, size_t ToCell)
{
	RemoveFrom(Item, FromCell);
	Cells[ToCell].push_back(Item);
	Occupied[ToCell] = true;
}
